#include "base/paths/AppPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "base/app/AppInfo.h"
#include "base/paths/LegacyNames.h"
#include "base/profiles/ProfileManager.h"

namespace
{
// Written only during start-up, before any other thread reads them.
QString g_dataOverride;
QString g_cacheOverride;
bool g_portable = false;

QString resolveDir(const QString& override, const char* failureMessage, QStandardPaths::StandardLocation location,
                   const QString& relativePath)
{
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
  return QDir(dir).filePath(relativePath);
}

QString shortHash(const QString& text)
{
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString canonicalOrAbsolute(const QString& path)
{
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Empty for the standard data folder, so that its instances keep the names other programs know.
QString dataFolderIdentity()
{
  const QString data = canonicalOrAbsolute(AppPaths::dataDir());
  const QString standard = canonicalOrAbsolute(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                               QLatin1Char('/') + AppInfo::applicationName());
  return data == standard ? QString() : shortHash(data);
}

#ifndef Q_OS_WIN
// Only a real folder of our own that nobody else may enter keeps other users from planting or reaching sockets.
bool isPrivateFolder(const QString& path, bool tighten)
{
  const QByteArray encoded = QFile::encodeName(path);
  struct stat info;
  if (path.isEmpty() || ::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid())
    return false;
  if ((info.st_mode & 077) == 0)
    return true;
  return tighten && ::chmod(encoded.constData(), 0700) == 0;
}

// The longest socket path, in bytes, that we hand to a local server: sun_path holds the terminating zero too, and
// a server with access options may bind first at a temporary name a few bytes longer, then rename it.
constexpr qsizetype kMaxSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 1 - 8;

bool fitsSocketAddress(const QString& path)
{
  return QFile::encodeName(path).size() <= kMaxSocketPath;
}

// A private folder of ours directly in the temporary folder, for when the usual one is too deep for a socket
// address; empty when it cannot be had.
QString shortSocketDir()
{
  const QString folder =
    QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("zephyrion-%1").arg(qulonglong(::geteuid())));
  ::mkdir(QFile::encodeName(folder).constData(), 0700);
  if (isPrivateFolder(folder, true))
    return folder;
  qWarning() << "Failed to create a private folder for local sockets:" << folder;
  return QString();
}
#else
bool fitsSocketAddress(const QString&)
{
  return true;
}
#endif

void setError(QString* error, const QString& text)
{
  if (error)
    *error = text;
}
}

namespace AppPaths
{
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
  return resolveDir(g_dataOverride, "Failed to create override directory:", QStandardPaths::GenericDataLocation,
                    relativePath);
}

QString cacheDir(const QString& relativePath)
{
  return resolveDir(g_cacheOverride, "Failed to create cache override directory:", QStandardPaths::GenericCacheLocation,
                    relativePath);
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
  const QStringList candidates = {
    appDir,
    appDir + QStringLiteral("../Resources/"),
    prefix + QStringLiteral("/share/") + LegacyNames::fileStem() + QLatin1Char('/'),
    prefix + QLatin1Char('/') + LegacyNames::fileStem() + QLatin1Char('/'),
  };
  for (const QString& candidate : candidates)
  {
    if (QFileInfo::exists(candidate + relativePath))
      return candidate + relativePath;
  }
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
  const QFileInfo profileSound(profile.dataPath(QStringLiteral("sounds/") + name));
  if (profileSound.exists())
    return profileSound.absoluteFilePath();

  const QFileInfo builtIn(QStringLiteral(":/sounds/") + name);
  if (builtIn.exists())
    return builtIn.absoluteFilePath();

  qWarning() << "Can't find sound:" << name;
  return QString();
}

bool isPlainSocketNamePart(const QString& text)
{
  if (text.isEmpty())
    return false;
  for (const QChar c : text)
  {
    // A slash makes a path of a socket name, a backslash a path of a pipe name; control characters are
    // cut or refused by the platforms.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
      return false;
  }
  return true;
}

QString localSocketDir()
{
#ifdef Q_OS_WIN
  return QString();
#else
  // Qt's answer is the per-user runtime folder (or a 0700 folder it makes in the temporary folder), empty when
  // that one belongs to someone else.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (isPrivateFolder(runtime, false))
    return QDir(runtime).absolutePath();

  const QString own = userDir(QStandardPaths::GenericCacheLocation).absoluteFilePath(QStringLiteral("sockets"));
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  if (isPrivateFolder(own, true))
    return own;
  qWarning() << "Failed to create a private folder for local sockets:" << own;
  return QString();
#endif
}

QString localSocketName(const QString& channel, QString* error)
{
  setError(error, QString());
  QString profileName = ProfileManager::instance()->activeProfile().name();
  if (profileName.isEmpty())
    profileName = QStringLiteral("default");
  const QString identity = dataFolderIdentity();
  const QString prefix = identity.isEmpty() ? LegacyNames::fileStem()
                                            : LegacyNames::fileStem() + QLatin1Char('-') + identity;
  // Older profiles may carry a name no socket can hold (a slash, or too long for a socket address): they still
  // get a stable name of their own.
  const QString standIn = QLatin1Char('#') + shortHash(profileName);
  const auto fileName = [&](const QString& profilePart) {
    // One substitution step, so a "%2" inside the profile name stays as it is.
    return QStringLiteral("%1.%2.%3").arg(prefix, profilePart, channel);
  };

#ifdef Q_OS_WIN
  return fileName(isPlainSocketNamePart(profileName) ? profileName : standIn);
#else
  const QString folder = localSocketDir();
  // Never a bare name: Qt would put it in the shared temporary folder.
  if (folder.isEmpty())
  {
    setError(error, QStringLiteral("there is no private folder for local sockets"));
    return QString();
  }
  const auto fitting = [&](const QString& dir) {
    if (isPlainSocketNamePart(profileName) && fitsSocketAddress(dir + QLatin1Char('/') + fileName(profileName)))
      return dir + QLatin1Char('/') + fileName(profileName);
    const QString hashed = dir + QLatin1Char('/') + fileName(standIn);
    return fitsSocketAddress(hashed) ? hashed : QString();
  };

  QString name = fitting(folder);
  if (name.isEmpty())
  {
    // A deep runtime folder leaves no room for any name of ours: the temporary folder is usually shallow.
    const QString tooLong = folder + QLatin1Char('/') + fileName(standIn);
    const QString shorter = shortSocketDir();
    if (!shorter.isEmpty())
      name = fitting(shorter);
    if (name.isEmpty())
    {
      setError(error, QStringLiteral("the local socket path \"%1\" is too long for a socket address (%2 bytes at "
                                     "most), and the temporary folder gives no shorter one")
                        .arg(tooLong)
                        .arg(kMaxSocketPath));
      return QString();
    }
    // Once, not at every server and client that forms the name.
    static QString reported;
    if (reported != QFileInfo(name).path())
    {
      reported = QFileInfo(name).path();
      qInfo() << "Local socket folder too long for a socket address, using:" << reported;
    }
  }
  return name;
#endif
}
}
