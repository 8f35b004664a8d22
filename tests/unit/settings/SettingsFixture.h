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
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"
#include "support/Files.h"
#include "support/TestProfile.h"

// A settings component of its own per test, instead of the process-wide one.
class TestSettings : public SettingsComponent
{
public:
  TestSettings() = default;
  using SettingsComponent::readDescription;
  using SettingsComponent::readDescriptionResource;
};

// The shared fixtures under the names these tests use.
using TempProfile = TestProfile;
using TestFiles::fileSection;
using TestFiles::readAll;
using TestFiles::readObject;
using TestFiles::writeAll;

// A started component (description and both files), or null when its initialisation fails.
inline std::unique_ptr<TestSettings> startSettings()
{
  auto settings = std::make_unique<TestSettings>();
  if (!settings->initialize())
    return nullptr;
  return settings;
}
