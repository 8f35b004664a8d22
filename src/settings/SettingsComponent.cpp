#include "settings/SettingsComponent.h"

SettingsComponent* SettingsComponent::instance()
{
  static SettingsComponent component;
  return &component;
}

// Placeholders until the settings model lands: no stored values yet.
QVariant SettingsComponent::value(const QString&, const QString&) { return QVariant(); }
QVariant SettingsComponent::readConfigValue(const QString&, const QString&) { return QVariant(); }
bool SettingsComponent::backupConfigFile() { return false; }
void SettingsComponent::applyCommandLineWords(const QStringList&) {}
