#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"
#include "base/AppPaths.h"
#include "base/ProfileManager.h"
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
