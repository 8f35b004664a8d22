#include "settings/SettingsFiles.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "base/logging/LogLine.h"
#include "base/paths/LegacyNames.h"
#include "base/profiles/ProfileManager.h"
#include "base/common/Misc.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"

namespace
{
const QString settingsFileName = LegacyNames::settingsFile();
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

namespace
{
// A member as it stands in the file, for the line that says why it is not used.
QString jsonText(const QJsonValue& value)
{
  if (value.isUndefined())
    return QStringLiteral("missing");
  const QString text = QString::fromUtf8(
    QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1));
  return LogLine::oneLine(text, 200);
}
}

void SettingsFiles::load(const QString& path, bool isStorage)
{
  bool unreadable = false;
  const QJsonObject root = readRootObject(path, &unreadable);
  const QJsonValue versionValue = root.value(QLatin1String("version"));
  const int version = versionValue.toInt(0);
  const bool exists = unreadable || QFile::exists(path);
  const QJsonValue sectionsValue = root.value(QLatin1String("sections"));
  const bool unusableSections = !sectionsValue.isUndefined() && !sectionsValue.isObject();

  if (version == m_settings.settingsVersion() && !unreadable && !unusableSections &&
      (versionValue.isDouble() || !exists))
  {
    // What of the file is not used is left out by the next write: the whole text goes to ".broken"
    // once, before the first such value.
    bool keptText = false;
    const QString brokenPath = path + QStringLiteral(".broken");
    const auto keepText = [&]() {
      if (keptText)
        return;
      keptText = true;
      QFile::remove(brokenPath);
      if (!QFile::copy(path, brokenPath))
        qCritical() << "Could not keep the text of" << path << "as" << brokenPath;
    };

    const QJsonObject sections = sectionsValue.toObject();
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

      if (!it.value().isObject())
      {
        keepText();
        qWarning().noquote() << QStringLiteral("Section %1 in \"%2\" holds %3, not an object; its defaults apply "
                                               "(the file's text is kept as \"%4\")")
                                  .arg(it.key(), path, jsonText(it.value()), brokenPath);
        continue;
      }
      const QJsonObject values = it.value().toObject();
      for (auto v = values.constBegin(); v != values.constEnd(); ++v)
      {
        const QVariant value = v.value().toVariant();
        const SettingsValue* entry = section->entry(v.key());
        if (entry && entry->hasDescription() && !entry->takesKindOf(value))
        {
          keepText();
          qWarning().noquote() << QStringLiteral("Setting %1.%2 in \"%3\" holds %4, not a value of the type of its "
                                                 "default; the default applies (the file's text is kept as \"%5\")")
                                    .arg(it.key(), v.key(), path, jsonText(v.value()), brokenPath);
          continue;
        }
        section->setValue(v.key(), value);
      }
    }
    return;
  }

  // Whatever stands in an existing file is about to be replaced by defaults: keep it whole beside the
  // new file, and say why, so that nothing of the user's is lost without a trace.
  if (exists)
  {
    const QString brokenPath = path + QStringLiteral(".broken");
    if (!moveAside(path, brokenPath))
    {
      qCritical() << "Could not move old config" << path << "to" << brokenPath << "- leaving it in place";
      return;
    }
    if (unreadable)
      qCritical() << "Config file" << path << "could not be read. Moving it to" << brokenPath;
    else if (unusableSections)
      qCritical().noquote() << QStringLiteral("Config file \"%1\" holds %2 where its sections belong. "
                                              "Moving old config to \"%3\"")
                                 .arg(path, jsonText(sectionsValue), brokenPath);
    else if (versionValue.isDouble() && version != 0)
      qCritical() << "Config version is" << version << "but" << m_settings.settingsVersion()
                  << "expected. Moving old config to" << brokenPath;
    else
      qCritical().noquote() << QStringLiteral("Config file \"%1\" has no usable version (%2 where %3 is expected). "
                                              "Moving old config to \"%4\"")
                                 .arg(path, jsonText(versionValue), QString::number(m_settings.settingsVersion()),
                                      brokenPath);
  }

  write(isStorage);
}

const QByteArray& SettingsFiles::fragment(const SettingsSection* section, bool indented)
{
  Fragment& cached = m_fragments[section];
  if (cached.revision == section->revision() && cached.indented == indented && !cached.text.isEmpty())
    return cached.text;

  const QByteArray name = QJsonDocument(QJsonArray{section->sectionID()}).toJson(QJsonDocument::Compact);
  QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(section->persistentValues()))
                      .toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
  if (indented)
  {
    // Raw line ends in Qt's indented output are all structural (strings escape theirs), so the section's
    // own document becomes its place two levels down by indenting every line after the first.
    body.chop(1);
    body.replace('\n', QByteArray("\n        "));
    cached.text = "        " + name.mid(1, name.size() - 2) + ": " + body;
  }
  else
  {
    cached.text = name.mid(1, name.size() - 2) + ':' + body;
  }
  cached.revision = section->revision();
  cached.indented = indented;
  return cached.text;
}

QByteArray SettingsFiles::serialize(bool storage)
{
  // The same bytes Qt writes for {"sections": {...}, "version": v}, put together from each section's own
  // text, which is kept until that section changes: a large value elsewhere is not written out anew for
  // every change of another section.
  const bool indented = !storage;
  QByteArray text = indented ? QByteArray("{\n    \"sections\": {\n") : QByteArray("{\"sections\":{");
  bool first = true;
  for (const QString& name : m_settings.sectionNames())
  {
    const SettingsSection* section = m_settings.findSection(name);
    if (section->isStorage() != storage)
      continue;
    if (!first)
      text += indented ? ",\n" : ",";
    first = false;
    text += fragment(section, indented);
  }
  const QByteArray version = QByteArray::number(m_settings.settingsVersion());
  if (indented)
    text += (first ? "" : "\n") + QByteArray("    },\n    \"version\": ") + version + "\n}\n";
  else
    text += "},\"version\":" + version + "}";
  return text;
}

void SettingsFiles::write(bool storage)
{
  writeFile(storage ? storageFilePath() : settingsFilePath(), serialize(storage));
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
  // The whole file is replaced on commit, so a crash or a full disk mid-write leaves the previous file as
  // it was; the values in memory stay and go out with the next write.
  QString reason;
  switch (Misc::saveFile(path, bytes, true, &reason))
  {
    case Misc::SaveResult::Saved:
      return true;
    case Misc::SaveResult::OpenFailed:
      qCritical() << "Could not open" << path << "for writing";
      break;
    case Misc::SaveResult::WriteFailed:
      qCritical() << "Could not write" << path;
      break;
  }
  qWarning() << "The previous" << path << "is kept:" << reason;
  return false;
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
  if (path.isEmpty() || !QFile::exists(path))
    return false;
  // An earlier backup may be the only copy of the user's settings (a reset, then a start that fails
  // again and a second reset), so each reset takes the first free name instead of replacing one.
  const QString first = path + QStringLiteral(".old");
  QString target = first;
  for (int n = 1; QFile::exists(target); ++n)
  {
    if (n > maxConfigBackups)
    {
      qCritical() << "Not resetting" << path << "- there are already" << maxConfigBackups + 1 << "backups beside it";
      return false;
    }
    target = first + QLatin1Char('.') + QString::number(n);
  }
  if (!QFile::rename(path, target))
  {
    qCritical() << "Could not move" << path << "to" << target;
    return false;
  }
  qInfo() << "Moved the settings file to" << target;
  return true;
}

void SettingsFiles::removeLeftoverSaves()
{
  const Profile profile = ProfileManager::instance()->activeProfile();
  if (profile.isEmpty())
    return;
  const int removed = Misc::removeLeftoverSaves(settingsFilePath()) + Misc::removeLeftoverSaves(storageFilePath()) +
                      ProfileManager::removeLeftoverSaves(profile);
  if (removed > 0)
    qInfo() << "Removed" << removed << "temporary files left by interrupted saves in" << profile.dataPath();
}
