#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class SettingsComponent;
class SettingsSection;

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
  // The bytes write puts in the file.
  QByteArray serialize(bool storage);

  static QString settingsFilePath();
  static QString storageFilePath();
  static QJsonObject readJsonObject(const QString& path);
  static bool writeJsonFile(const QString& path, const QJsonObject& object, bool indented);
  static bool writeFile(const QString& path, const QByteArray& bytes);
  static QVariant readConfigValue(const QString& sectionID, const QString& key);
  // Moves the settings file to ".old", or ".old.1", ".old.2" ... when earlier backups exist.
  static bool backupConfigFile();
  static const int maxConfigBackups = 99;
  static void removeLeftoverSaves();

private:
  struct Fragment
  {
    quint64 revision = 0;
    bool indented = false;
    QByteArray text;
  };
  const QByteArray& fragment(const SettingsSection* section, bool indented);

  SettingsComponent& m_settings;
  QHash<const SettingsSection*, Fragment> m_fragments;
};
