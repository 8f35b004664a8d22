/*
 * Derives a profile's folders from its id and reads its name from profile.json in the data folder.
 * Both are worked out anew at each call, so a changed name shows at the next call to name().
 */
#include "base/profiles/Profile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/paths/AppPaths.h"

namespace
{
const QString kProfilesFolder = QStringLiteral("profiles");

QString withSubPath(const QString& base, const QString& subPath)
{
  // An empty sub-path adds no trailing slash: "a" with "logs" gives "a/logs", "a" alone stays "a".
  return subPath.isEmpty() ? base : base + QLatin1Char('/') + subPath;
}
}

QString Profile::dataPath(const QString& subPath) const
{
  return withSubPath(AppPaths::dataDir(kProfilesFolder + QLatin1Char('/') + m_id), subPath);
}

QString Profile::cachePath(const QString& subPath) const
{
  return withSubPath(AppPaths::cacheDir(kProfilesFolder + QLatin1Char('/') + m_id), subPath);
}

QString Profile::logsPath() const
{
  // The logs lie inside the data folder, so removing that folder takes them along.
  return dataPath(QStringLiteral("logs"));
}

QString Profile::name() const
{
  QFile file(dataPath(QStringLiteral("profile.json")));
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  // Anything but a string member reads as no name; a broken file is not an error.
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("name")).toString();
}

void Profile::ensureDirectories() const
{
  QDir().mkpath(dataPath());
  QDir().mkpath(logsPath());
  QDir().mkpath(cachePath());
}
