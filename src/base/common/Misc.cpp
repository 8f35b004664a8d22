#include "base/common/Misc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSaveFile>
#include <mutex>

namespace
{
// Characters that would break the names and headers the sanitised text ends up in.
const QList<QChar> specialCharacters = {
  QLatin1Char('('), QLatin1Char(')'), QLatin1Char('<'),  QLatin1Char('>'), QLatin1Char('@'), QLatin1Char(','),
  QLatin1Char(';'), QLatin1Char(':'), QLatin1Char('\\'), QLatin1Char('"'), QLatin1Char('/'), QLatin1Char('['),
  QLatin1Char(']'), QLatin1Char('?'), QLatin1Char('='),  QLatin1Char('{'), QLatin1Char('}'), QLatin1Char('\'')};

const int windowsPlatformBit = 16;
}

QJsonDocument Misc::readJsonFile(const QString& path, QJsonParseError* error)
{
  QByteArray text;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly))
  {
    static const QRegularExpression commentLine(QStringLiteral("^\\s*//"));
    while (true)
    {
      const QByteArray line = file.readLine();
      if (line.isEmpty())
        break;
      if (!commentLine.match(QString::fromUtf8(line)).hasMatch())
        text.append(line);
    }
  }
  // A file that cannot be opened parses as empty text, so the caller gets the parser's error.
  return QJsonDocument::fromJson(text, error);
}

QString Misc::computerName()
{
  static std::once_flag once;
  static QString name;
  std::call_once(once, [] { name = QHostInfo::localHostName(); });
  return name;
}

int Misc::currentPlatform()
{
  return windowsPlatformBit;
}

bool Misc::saveFileAtomically(const QString& path, const QByteArray& bytes)
{
  return saveFile(path, bytes, false) == SaveResult::Saved;
}

Misc::SaveResult Misc::saveFile(const QString& path, const QByteArray& bytes, bool textMode, QString* reason)
{
  QSaveFile file(path);
  QIODevice::OpenMode mode = QIODevice::WriteOnly;
  if (textMode)
    mode |= QIODevice::Text;
  if (!file.open(mode))
  {
    if (reason)
      *reason = file.errorString();
    return SaveResult::OpenFailed;
  }

  // Qt 6.4's commit answers true after a failed flush (a full disk) and renames the short file over
  // the old one, so every step is checked here and the write is given up before commit.
  const bool written = file.write(bytes) == bytes.size() && file.flush() && file.error() == QFileDevice::NoError;
  if (!written)
  {
    if (reason)
      *reason = file.errorString();
    file.cancelWriting();
    file.commit(); // discards the temporary file, the target is left as it was
    return SaveResult::WriteFailed;
  }
  if (!file.commit())
  {
    if (reason)
      *reason = file.errorString();
    return SaveResult::WriteFailed;
  }
  return SaveResult::Saved;
}

int Misc::removeLeftoverSaves(const QString& path, int minAgeSecs)
{
  const QFileInfo target(path);
  const QDir dir = target.absoluteDir();
  // The save file's temporary name: the target's name, a dot and six random letters. ".broken" has six
  // letters too and is a copy the user may need.
  const QRegularExpression temporary(
    QStringLiteral("^%1\\.[A-Za-z]{6}$").arg(QRegularExpression::escape(target.fileName())));
  const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-minAgeSecs);
  int removed = 0;
  const QFileInfoList entries = dir.entryInfoList({target.fileName() + QStringLiteral(".*")},
                                                  QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries)
  {
    if (!temporary.match(entry.fileName()).hasMatch() || entry.fileName().endsWith(QLatin1String(".broken")))
      continue;
    if (minAgeSecs > 0 && entry.lastModified().toUTC() > cutoff)
      continue;
    if (QFile::remove(entry.absoluteFilePath()))
      ++removed;
  }
  return removed;
}

QString Misc::stripSpecialCharacters(const QString& text)
{
  QString result;
  result.reserve(text.size());
  for (const QChar c : text)
  {
    if (specialCharacters.contains(c))
      continue;
    result.append(c.unicode() >= 128 ? QLatin1Char('_') : c);
  }
  return result;
}

QString Misc::firstIPv4Address()
{
  bool haveUsableInterface = false;
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& iface : interfaces)
  {
    if (iface.isValid() && iface.flags().testFlag(QNetworkInterface::IsUp))
    {
      haveUsableInterface = true;
      break;
    }
  }
  if (!haveUsableInterface)
    return QString();

  const auto addresses = QNetworkInterface::allAddresses();
  for (const QHostAddress& address : addresses)
  {
    if (!address.isLoopback() && !address.isMulticast() && address.protocol() == QAbstractSocket::IPv4Protocol)
      return address.toString();
  }
  return QString();
}
