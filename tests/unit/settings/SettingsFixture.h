#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"
#include "base/AppPaths.h"
#include "base/ProfileManager.h"

// A settings component of its own per test, instead of the process-wide one.
class TestSettings : public SettingsComponent
{
public:
  TestSettings() = default;
  using SettingsComponent::readDescription;
  using SettingsComponent::readDescriptionResource;
};

// A started component (description and both files), or null when its initialisation fails.
inline std::unique_ptr<TestSettings> startSettings()
{
  auto settings = std::make_unique<TestSettings>();
  if (!settings->initialize())
    return nullptr;
  return settings;
}

// A fresh data and cache folder with one active profile in it.
class TempProfile
{
public:
  TempProfile()
  {
    AppPaths::setDataDirOverride(m_root.filePath(QStringLiteral("data")));
    AppPaths::setCacheDirOverride(m_root.filePath(QStringLiteral("cache")));
    m_profile = ProfileManager::createProfile(QStringLiteral("test"));
    ProfileManager::instance()->setActiveProfile(m_profile);
  }

  bool isValid() const { return m_root.isValid(); }
  QString rootPath() const { return m_root.path(); }
  QString settingsPath() const { return m_profile.dataPath(QStringLiteral("marlowen-desktop.conf")); }
  QString storagePath() const { return m_profile.dataPath(QStringLiteral("storage.json")); }

private:
  QTemporaryDir m_root;
  Profile m_profile;
};

inline QByteArray readAll(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  return file.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return file.write(bytes) == bytes.size();
}

inline QJsonObject readObject(const QString& path)
{
  return QJsonDocument::fromJson(readAll(path)).object();
}

inline QJsonObject fileSection(const QString& path, const QString& section)
{
  return readObject(path).value(QLatin1String("sections")).toObject().value(section).toObject();
}
