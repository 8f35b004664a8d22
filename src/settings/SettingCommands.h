#pragma once

#include <QString>

class SettingsComponent;

// The host commands "set_setting" and "cycle_setting": parsing, refusals and the change itself, which
// goes through the settings component's setValue like any other.
class SettingCommands
{
public:
  explicit SettingCommands(SettingsComponent& settings) : m_settings(settings) {}

  // Each answers whether the setting changed; then *key and *text are what the system component's
  // settingsMessage announces.
  bool set(const QString& args, QString* key, QString* text);
  bool cycle(const QString& args, QString* key, QString* text);

private:
  SettingsComponent& m_settings;
};
