#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

class QObject;
class SettingsSection;

// Reads the settings description: which sections and settings exist, their defaults, choices and
// screen texts, and the settings version the files must carry.
class SettingsDescription
{
public:
  // Builds the sections of the description at path as children of parent, appended to sections in
  // the description's order (sections built before a stop stay there). Answers whether reading may go
  // on; an unparsable description throws FatalException.
  static bool read(const QString& path, QObject* parent, QList<SettingsSection*>& sections, int& version);

  // The platform filter of a section, value, per-platform default or choice.
  static quint8 platformMask(const QJsonObject& object);

  static constexpr quint8 allPlatforms = 63;

private:
  static SettingsSection* buildSection(const QJsonObject& object, QObject* parent);
};
