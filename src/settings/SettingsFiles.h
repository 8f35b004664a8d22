#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class SettingsComponent;

// The profile's settings file (sections without the storage flag, indented) and storage file
// (sections with it, compact): loading them into the settings component and writing them back.
class SettingsFiles
{
public:
  explicit SettingsFiles(SettingsComponent& settings) : m_settings(settings) {}

  // Loads one file, or replaces it by the current values (the defaults at that point).
  void load(const QString& path, bool isStorage);
  // Writes the settings file (storage false) or the storage file (storage true).
  void write(bool storage);

  static QString settingsFilePath();
  static QString storageFilePath();
  static QJsonObject readJsonObject(const QString& path);
  static bool writeJsonFile(const QString& path, const QJsonObject& object, bool indented);
  static bool writeFile(const QString& path, const QByteArray& bytes);
  static QVariant readConfigValue(const QString& sectionID, const QString& key);
  static bool backupConfigFile();

private:
  SettingsComponent& m_settings;
};
