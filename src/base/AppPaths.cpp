/*
 * Resolves where the program's data, cache, resources and sounds live, and names its local
 * sockets. The data and cache lookups share one resolver driven by override strings, which
 * portable-mode detection and the setters both write, so the last writer wins. Folders are worked
 * out afresh on each call, so a path fetched before an override is set keeps pointing at the old
 * place. Sounds and socket names follow the active profile instead.
 */
#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include "base/AppInfo.h"
#include "base/ProfileManager.h"

namespace
{
// Written only during start-up, before any other thread reads them.
QString g_dataOverride;
QString g_cacheOverride;
bool g_portable = false;

QString resolveDir(const QString& override, const char* failureMessage,
                   QStandardPaths::StandardLocation location, const QString& relativePath)
{
  // Stays empty both without an override and when its folder can't be made, so one check below
  // sends both cases to the per-user folder.
  QString dir;
  if (!override.isEmpty())
  {
    const QString absolute = QFileInfo(override).absoluteFilePath();
    if (QDir().mkpath(absolute))
      dir = absolute;
    else
      qWarning() << failureMessage << absolute;
  }
  if (dir.isEmpty())
    dir = AppPaths::userDir(location).absolutePath();

  if (relativePath.isEmpty())
    return dir;
  // Only the base folder is created: with "/tmp/a" and "x/y.json" the result is "/tmp/a/x/y.json",
  // but "x" may not exist yet.
  return QDir(dir).filePath(relativePath);
}
}

namespace AppPaths
{
// Needs the application object to exist, since the marker is looked for beside the executable.
// Without a marker, overrides set earlier stay in place.
bool detectPortableMode()
{
  const QString appDir = QCoreApplication::applicationDirPath();
  const bool portable = QFileInfo::exists(appDir + QStringLiteral("/portable")) ||
                        QFileInfo::exists(appDir + QStringLiteral("/portable.txt"));
  if (portable)
  {
    g_dataOverride = appDir + QStringLiteral("/data");
    g_cacheOverride = appDir + QStringLiteral("/cache");
    g_portable = true;
    qInfo() << "Portable mode enabled, data:" << g_dataOverride;
  }
  return g_portable;
}

bool isPortable()
{
  return g_portable;
}

QString dataDir(const QString& relativePath)
{
  return resolveDir(g_dataOverride, "Failed to create override directory:",
                    QStandardPaths::GenericDataLocation, relativePath);
}

QString cacheDir(const QString& relativePath)
{
  return resolveDir(g_cacheOverride, "Failed to create cache override directory:",
                    QStandardPaths::GenericCacheLocation, relativePath);
}

void setDataDirOverride(const QString& path)
{
  g_dataOverride = path;
}

void setCacheDirOverride(const QString& path)
{
  g_cacheOverride = path;
}

QDir userDir(QStandardPaths::StandardLocation location)
{
  const QString base = QDir(QStandardPaths::writableLocation(location)).absolutePath();
  const QString folder = base + QLatin1Char('/') + AppInfo::applicationName();
  if (QDir().mkpath(folder))
    return QDir(folder);
  qWarning() << "Failed to create directory:" << base;
  return QDir(QString());
}

QString resourcePath(const QString& relativePath)
{
  const QString appDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  const QString prefix = QStringLiteral(ZEPHYRION_INSTALL_PREFIX);
  // Order is priority: files beside the executable hide installed ones. Each entry ends in a
  // slash, so the relative path goes without a leading one.
  const QStringList candidates = {
    appDir,
    appDir + QStringLiteral("../Resources/"),
    prefix + QStringLiteral("/share/marlowen-desktop/"),
    prefix + QStringLiteral("/marlowen-desktop/"),
  };
  for (const QString& candidate : candidates)
  {
    if (QFileInfo::exists(candidate + relativePath))
      return candidate + relativePath;
  }
  // Nothing matched, so this path does not exist; callers can't take a non-empty result as proof
  // of a file.
  return appDir + relativePath;
}

QString webClientDir(const QString& name)
{
  return resourcePath(QStringLiteral("web-client/") + name + QLatin1Char('/'));
}

QString webClientIndex(const QString& name)
{
  return resourcePath(QStringLiteral("web-client/") + name + QStringLiteral("/index.html"));
}

QString soundFile(const QString& name)
{
  const Profile profile = ProfileManager::instance()->activeProfile();
  // A sound in the profile replaces the built-in one of the same name.
  const QFileInfo profileSound(profile.dataPath(QStringLiteral("sounds/") + name));
  if (profileSound.exists())
    return profileSound.absoluteFilePath();

  const QFileInfo builtIn(QStringLiteral(":/sounds/") + name);
  if (builtIn.exists())
    return builtIn.absoluteFilePath();

  qWarning() << "Can't find sound:" << name;
  return QString();
}

// Profile "tv" with channel "ipc" gives "marlowen-desktop.tv.ipc", which keeps differently named
// profiles on separate sockets.
QString localSocketName(const QString& channel)
{
  QString profileName = ProfileManager::instance()->activeProfile().name();
  if (profileName.isEmpty())
    profileName = QStringLiteral("default");
  // One substitution step, so a "%2" inside the profile name stays as it is.
  return QStringLiteral("marlowen-desktop.%1.%2").arg(profileName, channel);
}
}
