#pragma once

#include <QTemporaryDir>

#include "base/paths/AppPaths.h"
#include "base/profiles/Profile.h"
#include "base/profiles/ProfileManager.h"

// A fresh data and cache folder in a temporary directory with one active profile in it, so that no test
// touches the real home. The overrides stay until the next fixture replaces them.
class TestProfile
{
public:
  explicit TestProfile(const QString& name = QStringLiteral("test")) : m_profile(activateIn(m_root.path(), name)) {}

  // Points the data and cache folders into root and activates a new profile there.
  static Profile activateIn(const QString& root, const QString& name = QStringLiteral("test"))
  {
    AppPaths::setDataDirOverride(root + QStringLiteral("/data"));
    AppPaths::setCacheDirOverride(root + QStringLiteral("/cache"));
    const Profile profile = ProfileManager::createProfile(name);
    ProfileManager::instance()->setActiveProfile(profile);
    return profile;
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
