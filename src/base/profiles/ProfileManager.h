#pragma once

#include <QList>
#include <QObject>
#include <optional>

#include "base/profiles/Profile.h"

class ProfileManager : public QObject
{
  Q_OBJECT
  Q_PROPERTY(bool hasActiveProfile READ hasActiveProfile NOTIFY activeProfileChanged)

public:
  static ProfileManager* instance();

  static QString profilesDir();
  static QList<Profile> listProfiles();
  static std::optional<Profile> findProfileByName(const QString& name);
  static Profile createProfile(const QString& name);
  // Whether a new profile may carry this name: it has to be able to stand in the profile's socket names.
  static bool isValidProfileName(const QString& name);
  static bool deleteProfile(const Profile& profile);
  static std::optional<Profile> defaultProfile();
  static void setDefaultProfile(const Profile& profile);
  // What the profile files' reading had to say before logging existed, logged again (once).
  static void logPendingNotices();
  // Removes what interrupted saves of the profile files left behind; answers how many went.
  static int removeLeftoverSaves(const Profile& profile);

  Profile activeProfile() const { return m_activeProfile; }
  void setActiveProfile(const Profile& profile);
  bool hasActiveProfile() const { return !m_activeProfile.isEmpty(); }

Q_SIGNALS:
  void activeProfileChanged();

private:
  ProfileManager() = default;
  Profile m_activeProfile;
};
