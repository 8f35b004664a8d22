#pragma once

#include <QStringList>
#include <QVariant>

#include "components/ComponentBase.h"

class SettingsComponent : public ComponentBase
{
  Q_OBJECT

public:
  static SettingsComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "settings"; }
  bool exportToWebChannel() override { return true; }

  Q_INVOKABLE QVariant value(const QString& sectionID, const QString& key);

  static QVariant readConfigValue(const QString& sectionID, const QString& key);
  static bool backupConfigFile();
  void applyCommandLineWords(const QStringList& optionNames);

protected:
  SettingsComponent() = default;
};
