#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "base/AppPaths.h"
#include "base/ProfileManager.h"

// An active profile inside a temporary data directory, so no test touches the real home.
class InputTestProfile
{
public:
  InputTestProfile()
  {
    AppPaths::setDataDirOverride(m_dataDir.path() + QStringLiteral("/data"));
    AppPaths::setCacheDirOverride(m_dataDir.path() + QStringLiteral("/cache"));
    ProfileManager::instance()->setActiveProfile(Profile(QStringLiteral("0123456789abcdef0123456789abcdef")));
  }

  QString userMapsDir() const { return profile().dataPath(QStringLiteral("inputmaps")); }
  QString examplesDir() const { return profile().dataPath(QStringLiteral("inputmaps/examples")); }

  bool writeUserMap(const QString& fileName, const QByteArray& contents) const
  {
    const QString path = userMapsDir() + QLatin1Char('/') + fileName;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return false;
    return file.write(contents) == contents.size();
  }

  // Leaves the built-in maps' examples, removes everything the user put there.
  void clearUserMaps() const
  {
    const QDir dir(userMapsDir());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
      QFile::remove(dir.filePath(name));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
      if (name != QLatin1String("examples"))
        QDir(dir.filePath(name)).removeRecursively();
    }
  }

  Profile profile() const { return ProfileManager::instance()->activeProfile(); }

private:
  QTemporaryDir m_dataDir;
};
