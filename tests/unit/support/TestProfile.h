#pragma once

#include <QTemporaryDir>

#include "base/AppPaths.h"
#include "base/Profile.h"
#include "base/ProfileManager.h"

// A fresh data and cache folder in a temporary directory with one active profile in it, so that no test
// touches the real home. The overrides stay until the next fixture replaces them.
class TestProfile
{
public:
  explicit TestProfile(const QString& name = QStringLiteral("test"))
  {
    AppPaths::setDataDirOverride(m_root.filePath(QStringLiteral("data")));
    AppPaths::setCacheDirOverride(m_root.filePath(QStringLiteral("cache")));
    m_profile = ProfileManager::createProfile(name);
    ProfileManager::instance()->setActiveProfile(m_profile);
  }

  bool isValid() const { return m_root.isValid() && !m_profile.id().isEmpty(); }
  QString rootPath() const { return m_root.path(); }
  Profile profile() const { return m_profile; }
  QString dataPath(const QString& relative = QString()) const { return m_profile.dataPath(relative); }
  QString settingsPath() const { return m_profile.dataPath(QStringLiteral("marlowen-desktop.conf")); }
  QString storagePath() const { return m_profile.dataPath(QStringLiteral("storage.json")); }

private:
  QTemporaryDir m_root;
  Profile m_profile;
};
