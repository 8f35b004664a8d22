/*
 * Reads the JSON model named by the environment once, and appends each journaled call as one line
 * to a second file.
 */
#include "platform/windows/WinEmulation.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>
#include <cstdlib>

namespace
{
QMutex g_mutex;

QJsonObject loadModel()
{
  // With no path, an unreadable file or malformed JSON the model is empty, and callers fall back
  // on their defaults.
  const char* path = std::getenv("ZEPHYRION_WINEMU_MODEL");
  if (!path || !*path)
    return QJsonObject();
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly))
    return QJsonObject();
  return QJsonDocument::fromJson(file.readAll()).object();
}

const QJsonObject& wholeModel()
{
  static const QJsonObject model = loadModel();
  return model;
}
}

QJsonObject WinEmulation::model(const QString& section)
{
  return wholeModel().value(section).toObject();
}

void WinEmulation::journal(const char* call, const QJsonObject& details)
{
  const char* path = std::getenv("ZEPHYRION_WINEMU_JOURNAL");
  if (!path || !*path)
    return;
  QJsonObject line = details;
  line.insert(QStringLiteral("call"), QString::fromLatin1(call));
  // Keeps lines from different threads whole; the file is opened and closed for each entry.
  QMutexLocker lock(&g_mutex);
  QFile file(QString::fromLocal8Bit(path));
  if (file.open(QIODevice::WriteOnly | QIODevice::Append))
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QString WinEmulation::fromWide(const char16_t* text)
{
  return text ? QString::fromUtf16(text) : QString();
}
