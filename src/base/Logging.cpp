/*
 * Filters each Qt message against two thresholds, masks credentials and writes it to stderr, the
 * log file or both. Logging starts in a temporarily named file in the active profile's logs
 * folder: rotate then shifts the older logs and gives that file its final name, while discard
 * deletes it. All of this shares one LogState behind a mutex that is not recursive, so code
 * holding the lock must not log, or the handler would wait for itself.
 */
#include "base/Logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/AppInfo.h"
#include "base/FatalException.h"
#include "base/ProfileManager.h"

namespace
{
const char* const kMessagePattern =
  "%{time yyyy-MM-dd hh:mm:ss.zzz} [%{type}] %{function} @ %{line} - %{message}";
// By default the console shows errors and worse, the file info and above. The two defaults must
// stay different, because applySettingsLevel relies on that to notice an earlier setLevel.
const int kDefaultConsoleLevel = 3;
const int kDefaultFileLevel = 1;
const int kGenerations = 10;

// Qt numbers its message types differently from our levels.
const QHash<QtMsgType, int> kLevelTable = {
  {QtDebugMsg, 0}, {QtInfoMsg, 1}, {QtWarningMsg, 2}, {QtCriticalMsg, 3}, {QtFatalMsg, 4},
};

// The mutex guards every other field. A message passes a threshold when its level is equal or
// higher, so 0 lets debug through.
struct LogState
{
  QMutex mutex;
  std::unique_ptr<QFile> device;
  QString temporaryPath;
  int consoleLevel = kDefaultConsoleLevel;
  int fileLevel = kDefaultFileLevel;
};

// Never destroyed: messages may still arrive while static objects are torn down at exit.
LogState& state()
{
  static LogState* s = new LogState;
  return *s;
}

// The final log name, which the file gets only in rotate; until then the lines go to
// temporaryPath.
QString currentLogPath()
{
  return Logging::logsDir() + QLatin1Char('/') + AppInfo::applicationName() + QStringLiteral(".log");
}

QString formatLine(QtMsgType type, const QString& message)
{
  // Lines carry no source context, whatever the build put into the message's own context.
  static const QMessageLogContext noContext;
  return qFormatLogMessage(type, noContext, message);
}
}

namespace Logging
{
// The active profile's logs folder must exist by now, which setActiveProfile sees to; otherwise
// the temporary file cannot be opened and this throws.
void initialize()
{
  qSetMessagePattern(QString::fromLatin1(kMessagePattern));
  // Installed before the file is opened, so that a failure below still reaches the console through
  // the handler.
  qInstallMessageHandler(messageHandler);

  QString path;
  {
    QTemporaryFile temporary(logsDir() + QStringLiteral("/marlowen-desktop-XXXXXX.log"));
    // The file must outlive this object, which only serves to pick a unique name; the handler's
    // own QFile reopens it below.
    temporary.setAutoRemove(false);
    if (!temporary.open())
    {
      // Start-up cannot go on, but the user must see why: main's fatal-error dialog shows this message.
      const QString message = QStringLiteral("Failed to create temporary log file in %1: %2")
                                .arg(QDir::toNativeSeparators(logsDir()), temporary.errorString());
      qCritical().noquote() << message;
      throw FatalException(message);
    }
    path = temporary.fileName();
    temporary.close();
  }

  {
    // The lock ends with this block, since the messages after it enter the handler, which takes
    // the same mutex.
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.temporaryPath = path;
    s.device = std::make_unique<QFile>(path);
    s.device->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
  }

  qInfo().noquote() << "Zephyrion starting ver:" << AppInfo::fullVersion() << "build date:"
                    << AppInfo::buildDate();
  qInfo().noquote() << QStringLiteral("  Running on: %1 [%2] arch %3")
                         .arg(QSysInfo::prettyProductName())
                         .arg(QSysInfo::kernelVersion())
                         .arg(QSysInfo::currentCpuArchitecture());
  qInfo().noquote() << "  Qt Version:" << QT_VERSION_STR << QStringLiteral("[%1]").arg(QSysInfo::buildAbi());
  qDebug().noquote() << "Logging to " << currentLogPath();
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
  LogState& s = state();
  s.mutex.lock();

  const int level = kLevelTable.value(type, 0);
  const bool toConsole = level >= s.consoleLevel;
  const bool toFile = level >= s.fileLevel;
  const bool fatal = type == QtFatalMsg;

  if (!toConsole && !toFile && !fatal)
  {
    s.mutex.unlock();
    return;
  }

  if (toConsole)
  {
    // Only at console level 0 do console lines carry time and type; above that the bare message is
    // printed. File lines are always formatted.
    QString text = s.consoleLevel > 0 ? message : formatLine(type, message);
    scrubCredentials(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
  }

  if (toFile && s.device && s.device->isOpen())
  {
    QString line = formatLine(type, message);
    scrubCredentials(line);
    s.device->write(line.toUtf8() + '\n');
    // Flushed line by line, so the last messages are already handed to the system if the process
    // dies.
    s.device->flush();
  }

  if (fatal)
    std::abort();  // The mutex stays locked: nothing may be logged after a fatal message.

  s.mutex.unlock();
}

// The position in the list is the level, so the order must match kLevelTable: "warn" gives 2.
// Names are case-sensitive, and an unknown one gives -1.
int parseLevel(const QString& name)
{
  static const QStringList names = {QStringLiteral("debug"), QStringLiteral("info"), QStringLiteral("warn"),
                                    QStringLiteral("error"), QStringLiteral("fatal")};
  return int(names.indexOf(name));
}

// Both thresholds get the same number, "warn" making them 2 and 2. That can never equal the
// default pair 3 and 1, which is how applySettingsLevel sees that a level was given.
int setLevel(const QString& name)
{
  const int level = parseLevel(name);
  LogState& s = state();
  QMutexLocker lock(&s.mutex);
  s.consoleLevel = level;
  s.fileLevel = level;
  return level;
}

void applySettingsLevel(const QString& name)
{
  LogState& s = state();
  {
    QMutexLocker lock(&s.mutex);
    // A level from the command line always wins over the stored one.
    if (s.consoleLevel != kDefaultConsoleLevel || s.fileLevel != kDefaultFileLevel)
      return;
  }

  const int level = parseLevel(name);
  if (name.isEmpty() || level < 0)
    return;

  // Only the file threshold follows the stored level; the console keeps its default.
  QMutexLocker lock(&s.mutex);
  s.fileLevel = level;
}

void rotate()
{
  // Worked out before locking: resolving the folder may log a warning, and the handler would then
  // wait on our own lock.
  const QString current = currentLogPath();

  LogState& s = state();
  QMutexLocker lock(&s.mutex);

  if (s.device && s.device->isOpen())
  {
    s.device->flush();
    s.device->close();
  }

  // Runs from the oldest down, .9 to .10 first and .1 to .2 last, so each name is vacated before
  // the next file needs it.
  for (int n = kGenerations - 1; n >= 1; --n)
  {
    const QString older = current + QLatin1Char('.') + QString::number(n);
    if (QFile::exists(older))
    {
      const QString next = current + QLatin1Char('.') + QString::number(n + 1);
      // QFile::rename refuses an existing target. For n = 9 this is where the oldest log, .10, is
      // dropped.
      QFile::remove(next);
      QFile::rename(older, next);
    }
  }
  if (QFile::exists(current))
  {
    QFile::remove(current + QStringLiteral(".1"));
    QFile::rename(current, current + QStringLiteral(".1"));
  }
  // Qt warns about an empty file name, and a warning here would wait on the lock we hold.
  if (!s.temporaryPath.isEmpty())
    QFile::rename(s.temporaryPath, current);

  // Append keeps the lines already written under the temporary name.
  s.device = std::make_unique<QFile>(current);
  s.device->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

// Afterwards there is no file to write to, so messages can reach only the console until rotate
// opens one.
void discard()
{
  LogState& s = state();
  QMutexLocker lock(&s.mutex);
  if (s.device && s.device->isOpen())
    s.device->close();
  s.device.reset();
  if (!s.temporaryPath.isEmpty())
  {
    QFile::remove(s.temporaryPath);
    s.temporaryPath.clear();
  }
}

QString logsDir()
{
  return ProfileManager::instance()->activeProfile().logsPath();
}

void scrubCredentials(QString& text)
{
  // The credential names in any letter case, followed by "=", its percent-encoded form or the opening
  // of a JSON text value.
  static const QRegularExpression keys(
    QStringLiteral("(?:api_key|apikey|x-halcyonframe-token|accesstoken)(?:=|%3d|\"\\s*:\\s*\")"),
    QRegularExpression::CaseInsensitiveOption);
  const qsizetype maskedLength = 32;

  qsizetype from = 0;
  QRegularExpressionMatch match;
  while ((match = keys.match(text, from)).hasMatch())
  {
    // Masks in place, up to 32 characters or the end of the text, so the length stays the same:
    // "api_key=abc" becomes "api_key=xxx".
    const qsizetype start = match.capturedEnd();
    const qsizetype end = qMin(start + maskedLength, text.size());
    for (qsizetype i = start; i < end; ++i)
      text[i] = QLatin1Char('x');
    // A match is never empty, so the search moves forward each time and the loop ends.
    from = start;
  }
}
}
