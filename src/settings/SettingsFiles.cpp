#include "settings/SettingsFiles.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include "base/ProfileManager.h"
#include "common/Misc.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

namespace
{
const QString settingsFileName = QStringLiteral("marlowen-desktop.conf");
const QString storageFileName = QStringLiteral("storage.json");

QString profileFilePath(const QString& fileName)
{
  const Profile profile = ProfileManager::instance()->activeProfile();
  if (profile.isEmpty())
  {
    qCritical() << "No active profile, so there is no settings file" << fileName;
    return QString();
  }
  return profile.dataPath(fileName);
}

// The root object of a JSON file; *unreadable tells a file that exists but gives no object from a
// missing one.
QJsonObject readRootObject(const QString& path, bool* unreadable)
{
  *unreadable = false;
  if (path.isEmpty() || !QFile::exists(path))
    return QJsonObject();

  QJsonParseError error;
  const QJsonDocument doc = Misc::readJsonFile(path, &error);
  if (doc.isNull())
  {
    qCritical() << "Could not open" << path << "due to" << error.errorString();
    *unreadable = true;
    return QJsonObject();
  }
  if (!doc.isObject())
  {
    qCritical() << "Could not use" << path << "because its root is not an object";
    *unreadable = true;
    return QJsonObject();
  }
  return doc.object();
}

bool moveAside(const QString& path, const QString& target)
{
  if (QFile::exists(target))
    QFile::remove(target);
  return QFile::rename(path, target);
}
}

QString SettingsFiles::settingsFilePath()
{
  return profileFilePath(settingsFileName);
}

QString SettingsFiles::storageFilePath()
{
  return profileFilePath(storageFileName);
}

void SettingsFiles::load(const QString& path, bool isStorage)
{
  bool unreadable = false;
  const QJsonObject root = readRootObject(path, &unreadable);
  const int version = root.value(QLatin1String("version")).toInt(0);

  if (version == m_settings.settingsVersion() && !unreadable)
  {
    const QJsonObject sections = root.value(QLatin1String("sections")).toObject();
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it)
    {
      SettingsSection* section = m_settings.findSection(it.key());
      if (!section)
      {
        if (!isStorage)
        {
          qCritical() << "Trying to load section:" << it.key() << "from config file, but we don't want that.";
          continue;
        }
        section = m_settings.createStorageSection(it.key());
      }

      const QJsonObject values = it.value().toObject();
      for (auto v = values.constBegin(); v != values.constEnd(); ++v)
        section->setValue(v.key(), v.value().toVariant());
    }
    return;
  }

  if (unreadable)
  {
    // Writing defaults over a file we could not read would throw the user's whole configuration away.
    const QString brokenPath = path + QStringLiteral(".broken");
    if (!moveAside(path, brokenPath))
    {
      qCritical() << "Could not keep unreadable" << path << "as" << brokenPath << "- leaving it in place";
      return;
    }
    qCritical() << "Config file" << path << "could not be read. Moving it to" << brokenPath;
  }
  else if (version != 0)
  {
    const QString brokenPath = path + QStringLiteral(".broken");
    if (!moveAside(path, brokenPath))
    {
      qCritical() << "Could not move old config" << path << "to" << brokenPath << "- leaving it in place";
      return;
    }
    qCritical() << "Config version is" << version << "but" << m_settings.settingsVersion()
                << "expected. Moving old config to" << brokenPath;
  }

  write(isStorage);
}

void SettingsFiles::write(bool storage)
{
  QVariantMap sections;
  for (const QString& name : m_settings.sectionNames())
  {
    SettingsSection* section = m_settings.findSection(name);
    if (section->isStorage() == storage)
      sections.insert(name, section->allValues());
  }

  QJsonObject root;
  root.insert(QStringLiteral("sections"), QJsonObject::fromVariantMap(sections));
  root.insert(QStringLiteral("version"), m_settings.settingsVersion());
  writeJsonFile(storage ? storageFilePath() : settingsFilePath(), root, !storage);
}

QJsonObject SettingsFiles::readJsonObject(const QString& path)
{
  bool unreadable = false;
  return readRootObject(path, &unreadable);
}

bool SettingsFiles::writeJsonFile(const QString& path, const QJsonObject& object, bool indented)
{
  const QJsonDocument doc(object);
  return writeFile(path, doc.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact));
}

bool SettingsFiles::writeFile(const QString& path, const QByteArray& bytes)
{
  // The whole file is replaced on commit, so a crash mid-write leaves the previous file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
  {
    qCritical() << "Could not open" << path << "for writing";
    return false;
  }
  file.write(bytes);
  if (!file.commit())
  {
    qCritical() << "Could not write" << path;
    return false;
  }
  return true;
}

QVariant SettingsFiles::readConfigValue(const QString& sectionID, const QString& key)
{
  const QJsonObject root = readJsonObject(settingsFilePath());
  const QJsonValue value = root.value(QLatin1String("sections")).toObject().value(sectionID).toObject().value(key);
  if (value.isUndefined())
    return QVariant();
  return value.toVariant();
}

bool SettingsFiles::backupConfigFile()
{
  const QString path = settingsFilePath();
  if (path.isEmpty())
    return false;
  return moveAside(path, path + QStringLiteral(".old"));
}
