/*
 * Keeps the list of profiles as folders on disk, remembers which one is the default and holds the
 * active one in memory. A profile exists when a folder with a well-formed id lies in the profiles
 * folder; its name sits in its own profile.json, while the default's id sits in the shared
 * profiles.json. The static methods go to disk at each call and cache nothing. Writes go through
 * writeJson, which logs a failure but doesn't report it to the caller.
 */
#include "base/profiles/ProfileManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QUuid>

#include "base/paths/AppPaths.h"
#include "base/common/Misc.h"

namespace
{
const QString kProfilesFolder = QStringLiteral("profiles");
const QString kProfilesFile = QStringLiteral("profiles.json");
const QString kProfileFile = QStringLiteral("profile.json");

bool isProfileFolderName(const QString& name)
{
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
  // Fits the ids createProfile makes: 32 lower-case hex digits without braces or dashes. The
  // length is checked first, which spares the pattern match for most other names.
  return name.size() == 32 && hex.match(name).hasMatch();
}

QStringList profileFolders(QDir::SortFlags sort)
{
  const QDir dir(ProfileManager::profilesDir());
  if (!dir.exists())
    return {};
  QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, sort);
  // Other folders that happen to lie here are passed over, so they are neither listed nor found by
  // name.
  names.removeIf([](const QString& name) { return !isProfileFolderName(name); });
  return names;
}

QMutex pendingNoticesMutex;
QStringList& pendingNotices()
{
  // Built at the first call, so it doesn't depend on the order in which global objects are
  // constructed. Hold pendingNoticesMutex while using the returned reference.
  static QStringList notices;
  return notices;
}

void writeJson(const QString& path, const QJsonObject& object)
{
  // Replaced whole or not at all: a full disk must not leave an empty profiles file behind.
  QString reason;
  if (Misc::saveFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented), false, &reason) !=
      Misc::SaveResult::Saved)
    qCritical() << "Could not write" << path << "-" << reason;
}

// A profiles file that does not parse is about to be written over: keep it beside, and say so.
void keepUnreadable(const QString& path)
{
  QFile file(path);
  // A file that is missing or can't be opened has no content to keep, so no notice is made for it.
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    return;
  QJsonParseError error;
  if (QJsonDocument::fromJson(file.readAll(), &error).isObject())
    return;
  file.close();
  const QString broken = path + QStringLiteral(".broken");
  // QFile::copy refuses to overwrite, so an earlier copy has to go first; only the latest broken
  // content is kept.
  QFile::remove(broken);
  const bool kept = QFile::copy(path, broken);
  const QString notice = QStringLiteral("Could not read \"%1\" (%2); it is written anew, %3 \"%4\"")
                           .arg(path, error.errorString(),
                                kept ? QStringLiteral("the old content is kept as")
                                     : QStringLiteral("and the old content could not be kept as"),
                                broken);
  qCritical().noquote() << notice;
  // Start-up reads this file before logging exists: the line is told again once it does.
  QMutexLocker lock(&pendingNoticesMutex);
  pendingNotices() << notice;
}
}

ProfileManager* ProfileManager::instance()
{
  static ProfileManager manager;
  return &manager;
}

QString ProfileManager::profilesDir()
{
  return AppPaths::dataDir(kProfilesFolder);
}

QList<Profile> ProfileManager::listProfiles()
{
  QList<Profile> profiles;
  for (const QString& id : profileFolders(QDir::Name))
    profiles << Profile(id);
  return profiles;
}

std::optional<Profile> ProfileManager::findProfileByName(const QString& name)
{
  // Opens each profile's profile.json in turn until one fits. The order is unsorted, so with
  // duplicate names it isn't fixed which profile is found.
  for (const QString& id : profileFolders(QDir::Unsorted))
  {
    const Profile profile(id);
    if (profile.name() == name)
      return profile;
  }
  return std::nullopt;
}

Profile ProfileManager::createProfile(const QString& name)
{
  // The folder comes from a fresh UUID and not from the name, so equal names don't collide on
  // disk. The name isn't checked here; callers ask isValidProfileName first.
  const Profile profile(QUuid::createUuid().toString(QUuid::Id128));
  // The data folder must exist before profile.json can be written into it.
  profile.ensureDirectories();
  writeJson(profile.dataPath(kProfileFile), QJsonObject{{QStringLiteral("name"), name}});
  return profile;
}

bool ProfileManager::deleteProfile(const Profile& profile)
{
  // An empty or foreign id would resolve to the profiles folder itself (or outside it): never remove that.
  if (!isProfileFolderName(profile.id()))
    return false;

  // Has to be asked before the folders go: defaultProfile answers nothing once the data folder is
  // missing.
  const std::optional<Profile> previousDefault = defaultProfile();
  const bool wasDefault = previousDefault && *previousDefault == profile;

  bool removed = QDir(profile.dataPath()).removeRecursively();
  // The removal stands left of the && so that it runs even when an earlier one failed. A folder
  // that is already gone counts as removed.
  removed = QDir(profile.cachePath()).removeRecursively() && removed;
  removed = QDir(profile.logsPath()).removeRecursively() && removed;

  if (wasDefault)
  {
    // The list is sorted by id, so the lowest remaining id becomes the default. When none remain,
    // the file keeps the old id, which defaultProfile turns down once its folder is gone.
    const QList<Profile> remaining = listProfiles();
    if (!remaining.isEmpty())
      setDefaultProfile(remaining.first());
  }
  return removed;
}

std::optional<Profile> ProfileManager::defaultProfile()
{
  QFile file(AppPaths::dataDir(kProfilesFile));
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;

  const QString id =
    QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("defaultProfile")).toString();
  // Only a real profile folder name may be the default: the id becomes part of every profile path.
  if (!isProfileFolderName(id))
    return std::nullopt;

  const Profile profile(id);
  if (!QDir(profile.dataPath()).exists())
    return std::nullopt;
  return profile;
}

void ProfileManager::setDefaultProfile(const Profile& profile)
{
  const QString path = AppPaths::dataDir(kProfilesFile);
  keepUnreadable(path);
  writeJson(path, QJsonObject{{QStringLiteral("defaultProfile"), profile.id()}});
}

void ProfileManager::logPendingNotices()
{
  QStringList notices;
  {
    QMutexLocker lock(&pendingNoticesMutex);
    // Taking the whole list under the lock empties it, so each notice is repeated once, and the
    // logging itself runs without the lock.
    notices.swap(pendingNotices());
  }
  for (const QString& notice : std::as_const(notices))
    qCritical().noquote() << notice;
}

int ProfileManager::removeLeftoverSaves(const Profile& profile)
{
  // The profiles file is shared by every profile's instances; one of them may be saving it right now.
  const int sharedFileAgeSecs = 60;
  int removed = Misc::removeLeftoverSaves(AppPaths::dataDir(kProfilesFile), sharedFileAgeSecs);
  // An empty id would point at a profile.json directly in the profiles folder.
  if (!profile.isEmpty())
    removed += Misc::removeLeftoverSaves(profile.dataPath(kProfileFile));
  return removed;
}

void ProfileManager::setActiveProfile(const Profile& profile)
{
  if (profile == m_activeProfile)
    return;
  m_activeProfile = profile;
  // The folders are made before the signal goes out, so receivers can use the new profile's paths
  // at once.
  m_activeProfile.ensureDirectories();
  qInfo() << "Activated profile:" << m_activeProfile.name();
  Q_EMIT activeProfileChanged();
}

bool ProfileManager::isValidProfileName(const QString& name)
{
  return AppPaths::isPlainSocketNamePart(name);
}
