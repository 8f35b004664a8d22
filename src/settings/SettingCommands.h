#pragma once

#include <QString>
#include <QVariant>

class SettingsComponent;

// The host commands "set_setting" and "cycle_setting": parsing, refusals and the change itself, which
// goes through the settings component's setValue like any other.
class SettingCommands
{
public:
  // fromPage: the page asked for the command (its input object), so the page's own limits apply.
  SettingCommands(SettingsComponent& settings, bool fromPage) : m_settings(settings), m_fromPage(fromPage) {}

  // Each answers whether the setting changed; then *key and *text are what the system component's
  // settingsMessage announces.
  bool set(const QString& args, QString* key, QString* text);
  bool cycle(const QString& args, QString* key, QString* text);

private:
  bool mayStore(const QString& sectionID, const QString& key, const QVariant& value);

  SettingsComponent& m_settings;
  bool m_fromPage;
};
