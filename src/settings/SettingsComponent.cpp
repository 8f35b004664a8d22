#include "settings/SettingsComponent.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>

#include "common/Misc.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"
#include "base/AppPaths.h"
#include "base/FatalException.h"
#include "base/ProfileManager.h"

namespace
{
const QString settingsFileName = QStringLiteral("marlowen-desktop.conf");
const QString storageFileName = QStringLiteral("storage.json");
const QString descriptionResource = QStringLiteral(":/settings/settings_description.json");

const quint8 allPlatforms = 63;

quint8 platformBits(const QString& name)
{
  static const QHash<QString, quint8> bits = {
    {QStringLiteral("osx"), 1},     {QStringLiteral("linux"), 2},    {QStringLiteral("oe_x86"), 4},
    {QStringLiteral("oe_rpi"), 8},  {QStringLiteral("oe"), 12},      {QStringLiteral("windows"), 16},
    {QStringLiteral("freebsd"), 32}, {QStringLiteral("any"), allPlatforms}};
  return bits.value(name, 0);
}

quint8 platformMask(const QJsonObject& object)
{
  if (object.contains(QLatin1String("platforms")))
  {
    const QJsonValue platforms = object.value(QLatin1String("platforms"));
    if (platforms.isString())
      return platformBits(platforms.toString());
    quint8 mask = 0;
    for (const QJsonValue& name : platforms.toArray())
    {
      if (name.isString())
        mask |= platformBits(name.toString());
    }
    return mask;
  }

  if (object.contains(QLatin1String("platforms_excluded")))
  {
    const QJsonValue excluded = object.value(QLatin1String("platforms_excluded"));
    if (excluded.isString())
      return allPlatforms & ~platformBits(excluded.toString());
    quint8 mask = allPlatforms;
    for (const QJsonValue& name : excluded.toArray())
    {
      if (name.isString())
        mask &= ~platformBits(name.toString());
    }
    return mask;
  }

  return allPlatforms;
}

bool onCurrentPlatform(quint8 mask)
{
  const int bit = Misc::currentPlatform();
  return (mask & bit) == bit;
}

QVariant resolveDefault(const QJsonValue& value)
{
  if (!value.isArray())
    return value.toVariant();

  for (const QJsonValue& candidate : value.toArray())
  {
    const QJsonObject object = candidate.toObject();
    if (onCurrentPlatform(platformMask(object)))
      return object.value(QLatin1String("value")).toVariant();
  }
  return QVariant();
}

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

SettingsComponent* SettingsComponent::instance()
{
  static SettingsComponent component;
  return &component;
}

SettingsComponent::SettingsComponent()
{
  connect(this, &SettingsComponent::sectionValueUpdate, this,
          [this](const QString& section, const QVariantMap& values)
          {
            if (section == QLatin1String("main") && values.contains(QStringLiteral("enableWindowsTrayIcon")))
              emit windowsTrayIconChanged();
          });
}

bool SettingsComponent::initialize()
{
  if (!readDescriptionResource())
    return false;

  loadFiles();
  // The audio rules controller joins here once it exists: it is created as our child, run once with the
  // stored device type, and its settingsUpdated forwarded to groupUpdate.
  return true;
}

void SettingsComponent::postInitialize()
{
  // Registering "cycle_setting" and "set_setting" with the input component comes with the setting commands.
}

void SettingsComponent::cycleSettingCommand(const QString& args)
{
  // Body comes with the setting commands.
  Q_UNUSED(args);
}

void SettingsComponent::setSettingCommand(const QString& args)
{
  // Body comes with the setting commands.
  Q_UNUSED(args);
}

/////////////////////////////////////////////////////////////////////////////////////////////////////////
// The description

bool SettingsComponent::readDescriptionResource()
{
  return readDescription(descriptionResource);
}

bool SettingsComponent::readDescription(const QString& path)
{
  QJsonParseError error;
  const QJsonDocument doc = Misc::readJsonFile(path, &error);
  if (doc.isNull())
  {
    qCritical() << "Failed to read settings description:" << error.errorString();
    throw FatalException(QObject::tr("Failed to read settings description!"));
  }

  if (!doc.isArray())
  {
    qCritical() << "The object needs to be an array";
    return false;
  }

  for (const QJsonValue& element : doc.array())
  {
    if (!element.isObject())
    {
      qCritical() << "Hoped to find sections in the root array, but they where not JSON objects";
      return false;
    }

    const QJsonObject section = element.toObject();
    if (!section.contains(QLatin1String("section")))
    {
      qCritical() << "A section needs to contain the section keyword.";
      return false;
    }

    if (section.value(QLatin1String("section")).toString() == QLatin1String("__meta__"))
      m_settingsVersion = section.value(QLatin1String("version")).toInt(0);
    else
      buildSection(section);
  }
  return true;
}

void SettingsComponent::buildSection(const QJsonObject& object)
{
  const QString name = object.value(QLatin1String("section")).toString();
  const QJsonValue values = object.value(QLatin1String("values"));
  if (!values.isArray())
  {
    qCritical() << "section object:" << name << "did not contain a values array";
    return;
  }

  auto* section = new SettingsSection(name, platformMask(object), object.value(QLatin1String("order")).toInt(-1), this);
  section->setHidden(object.value(QLatin1String("hidden")).toBool(false));
  section->setStorage(object.value(QLatin1String("storage")).toBool(false));

  int index = 0;
  for (const QJsonValue& element : values.toArray())
  {
    if (!element.isObject())
      continue;
    const QJsonObject entry = element.toObject();
    if (!entry.contains(QLatin1String("value")) || !entry.contains(QLatin1String("default")) ||
        entry.value(QLatin1String("value")).isNull())
      continue;

    auto* value = new SettingsValue(entry.value(QLatin1String("value")).toString(),
                                    resolveDefault(entry.value(QLatin1String("default"))), platformMask(entry),
                                    section);
    if (entry.contains(QLatin1String("display_name")))
      value->setDisplayName(entry.value(QLatin1String("display_name")).toString());
    if (entry.contains(QLatin1String("help")))
      value->setHelp(entry.value(QLatin1String("help")).toString());
    value->setHasDescription(true);
    value->setHidden(entry.value(QLatin1String("hidden")).toBool(false));
    value->setIndex(index++);
    if (entry.contains(QLatin1String("input_type")))
      value->setInputType(entry.value(QLatin1String("input_type")).toString());

    for (const QJsonValue& choiceValue : entry.value(QLatin1String("possible_values")).toArray())
    {
      const QJsonArray choice = choiceValue.toArray();
      if (choice.size() < 2)
        continue;
      quint8 mask = allPlatforms;
      if (choice.size() == 3 && choice.at(2).isObject())
        mask = platformMask(choice.at(2).toObject());
      if (onCurrentPlatform(mask))
        value->addPossibleValue(choice.at(0).toVariant(), choice.at(1).toVariant().toString());
    }

    section->addDescribedValue(value);
  }

  if (SettingsSection* previous = m_sections.value(name))
    previous->deleteLater();
  m_sections.insert(name, section);
}

/////////////////////////////////////////////////////////////////////////////////////////////////////////
// Page and component API

SettingsSection* SettingsComponent::unknownSectionGuard(const QString& sectionID)
{
  SettingsSection* section = m_sections.value(sectionID, nullptr);
  if (!section)
    qCritical() << "Section" << sectionID << "is unknown";
  return section;
}

void SettingsComponent::setValue(const QString& sectionID, const QString& key, const QVariant& value)
{
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return;
  section->setValue(key, value);
  persistSection(section);
}

void SettingsComponent::setValues(const QVariantMap& options)
{
  const QString key = options.value(QStringLiteral("key")).toString();
  const QVariant value = options.value(QStringLiteral("value"));

  const bool isNull = !value.isValid() || value.isNull();
  const int type = value.typeId();
  if (isNull || type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QJsonObject)
  {
    SettingsSection* section = m_sections.value(key, nullptr);
    if (!section)
    {
      section = new SettingsSection(key, allPlatforms, -1, this);
      section->setHidden(true);
      section->setStorage(true);
      m_sections.insert(key, section);
    }

    if (isNull)
      section->resetAll();
    else
      section->setValues(value.toMap());
    persistSection(section);
  }
  else if (value.typeId() == QMetaType::QString)
  {
    setValue(QStringLiteral("webclient"), key, value);
  }
  else
  {
    qWarning() << "the values sent was not a map, string or empty value. it will be ignored";
  }
}

QVariant SettingsComponent::value(const QString& sectionID, const QString& key)
{
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return QVariant();
  return section->value(key);
}

QVariant SettingsComponent::orderedSections()
{
  QJsonArray list;
  for (SettingsSection* section : std::as_const(m_sections))
  {
    if (!section->isHidden())
      list.append(QJsonObject::fromVariantMap(section->orderIndex()));
  }
  return list.toVariantList();
}

QVariant SettingsComponent::allValues(const QString& section)
{
  if (section.isEmpty())
  {
    QVariantMap all;
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it)
      all.insert(it.key(), it.value()->allValues());
    return all;
  }

  if (SettingsSection* s = m_sections.value(section, nullptr))
    return s->allValues();

  return value(QStringLiteral("webclient"), section);
}

void SettingsComponent::removeValue(const QString& sectionOrKey)
{
  if (SettingsSection* section = m_sections.value(sectionOrKey, nullptr))
  {
    section->resetAll();
    persistSection(section);
    return;
  }

  SettingsSection* webclient = unknownSectionGuard(QStringLiteral("webclient"));
  if (!webclient)
    return;
  webclient->resetValue(sectionOrKey);
  persistSection(webclient);
}

void SettingsComponent::resetToDefaultAll()
{
  for (SettingsSection* section : std::as_const(m_sections))
  {
    section->resetAll();
    persistSection(section);
  }
}

void SettingsComponent::resetToDefault(const QString& sectionID)
{
  if (SettingsSection* section = m_sections.value(sectionID, nullptr))
  {
    section->resetAll();
    persistSection(section);
  }
}

QVariantList SettingsComponent::settingDescriptions()
{
  QList<SettingsSection*> sections = m_sections.values();
  std::stable_sort(sections.begin(), sections.end(),
                   [](const SettingsSection* a, const SettingsSection* b) { return a->order() < b->order(); });

  QJsonArray list;
  for (const SettingsSection* section : std::as_const(sections))
  {
    if (!section->isHidden())
      list.append(QJsonObject::fromVariantMap(section->descriptions()));
  }
  return list.toVariantList();
}

QString SettingsComponent::getWebClientUrl(bool desktop)
{
  Q_UNUSED(desktop);
  QString url = value(QStringLiteral("path"), QStringLiteral("startupurl_desktop")).toString();
  if (url == QLatin1String("bundled"))
  {
    // Without a configured server the server-selection page of the extension folder is the start page.
    const QString page = QDir(AppPaths::webClientDir(QStringLiteral("extension")))
                           .filePath(QStringLiteral("find-webclient.html"));
    url = QUrl::fromLocalFile(page).toString();
  }
  qDebug() << "Using web-client URL: " << url;
  return url;
}

QString SettingsComponent::getExtensionPath()
{
  const QString path = value(QStringLiteral("path"), QStringLiteral("startupurl_extension")).toString();
  if (path == QLatin1String("bundled"))
    return AppPaths::webClientDir(QStringLiteral("extension"));
  return path;
}

QString SettingsComponent::getClientName()
{
  const QString name = value(QStringLiteral("system"), QStringLiteral("systemname")).toString();
  if (name == QLatin1String("MarlowenDesktop"))
    return Misc::computerName();
  return name;
}

bool SettingsComponent::ignoreSSLErrors()
{
  if (m_ignoreCertErrorsFromCommandLine)
    return true;
  return value(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors")).toBool();
}

bool SettingsComponent::autodetectCertBundle()
{
  return value(QStringLiteral("main"), QStringLiteral("autodetectCertBundle")).toBool();
}

QString SettingsComponent::detectCertBundlePath()
{
  // Windows brings its own certificate store; no bundle is ever looked for here.
  static QString bundlePath;
  return bundlePath;
}

bool SettingsComponent::allowBrowserZoom()
{
  return value(QStringLiteral("main"), QStringLiteral("allowBrowserZoom")).toBool();
}

bool SettingsComponent::windowsTrayIcon()
{
  return value(QStringLiteral("main"), QStringLiteral("enableWindowsTrayIcon")).toBool();
}

void SettingsComponent::replacePossibleValues(const QString& sectionID, const QString& key, const QVariantList& list)
{
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return;
  section->replacePossibleValues(key, list);
  qDebug() << "Updated possible values for:" << key << "to" << list;
}

void SettingsComponent::applyCommandLineWords(const QStringList& optionNames)
{
  qDebug() << optionNames;
  for (const QString& name : optionNames)
  {
    if (name == QLatin1String("fullscreen"))
      setValue(QStringLiteral("main"), QStringLiteral("fullscreen"), true);
    else if (name == QLatin1String("windowed"))
      setValue(QStringLiteral("main"), QStringLiteral("fullscreen"), false);
    else if (name == QLatin1String("desktop"))
      setValue(QStringLiteral("main"), QStringLiteral("layout"), QStringLiteral("desktop"));
    else if (name == QLatin1String("tv"))
      setValue(QStringLiteral("main"), QStringLiteral("layout"), QStringLiteral("tv"));
    else if (name == QLatin1String("ignore-certificate-errors"))
      m_ignoreCertErrorsFromCommandLine = true;
  }
}

/////////////////////////////////////////////////////////////////////////////////////////////////////////
// Files

QString SettingsComponent::settingsFilePath()
{
  return profileFilePath(settingsFileName);
}

QString SettingsComponent::storageFilePath()
{
  return profileFilePath(storageFileName);
}

void SettingsComponent::loadFiles()
{
  loadFile(settingsFilePath(), false);
  loadFile(storageFilePath(), true);
}

void SettingsComponent::loadFile(const QString& path, bool isStorage)
{
  bool unreadable = false;
  const QJsonObject root = readRootObject(path, &unreadable);
  const int version = root.value(QLatin1String("version")).toInt(0);

  if (version == m_settingsVersion && !unreadable)
  {
    const QJsonObject sections = root.value(QLatin1String("sections")).toObject();
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it)
    {
      SettingsSection* section = m_sections.value(it.key(), nullptr);
      if (!section)
      {
        if (!isStorage)
        {
          qCritical() << "Trying to load section:" << it.key() << "from config file, but we don't want that.";
          continue;
        }
        section = new SettingsSection(it.key(), allPlatforms, -1, this);
        section->setHidden(true);
        section->setStorage(true);
        m_sections.insert(it.key(), section);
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
    qCritical() << "Config version is" << version << "but" << m_settingsVersion << "expected. Moving old config to"
                << brokenPath;
  }

  if (isStorage)
    saveStorage();
  else
    writeSettingsFile();
}

void SettingsComponent::writeSectionsFile(const QString& path, bool storage)
{
  QVariantMap sections;
  for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it)
  {
    if (it.value()->isStorage() == storage)
      sections.insert(it.key(), it.value()->allValues());
  }

  QJsonObject root;
  root.insert(QStringLiteral("sections"), QJsonObject::fromVariantMap(sections));
  root.insert(QStringLiteral("version"), m_settingsVersion);
  writeJsonFile(path, root, !storage);
}

void SettingsComponent::writeSettingsFile()
{
  writeSectionsFile(settingsFilePath(), false);
}

void SettingsComponent::saveStorage()
{
  writeSectionsFile(storageFilePath(), true);
}

void SettingsComponent::persistSection(SettingsSection* section)
{
  if (section && section->isStorage())
    saveStorage();
  else
    writeSettingsFile();
}

QJsonObject SettingsComponent::readJsonObject(const QString& path)
{
  bool unreadable = false;
  return readRootObject(path, &unreadable);
}

bool SettingsComponent::writeJsonFile(const QString& path, const QJsonObject& object, bool indented)
{
  const QJsonDocument doc(object);
  return writeFile(path, doc.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact));
}

bool SettingsComponent::writeFile(const QString& path, const QByteArray& bytes)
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

QVariant SettingsComponent::readConfigValue(const QString& sectionID, const QString& key)
{
  const QJsonObject root = readJsonObject(settingsFilePath());
  const QJsonValue value = root.value(QLatin1String("sections")).toObject().value(sectionID).toObject().value(key);
  if (value.isUndefined())
    return QVariant();
  return value.toVariant();
}

bool SettingsComponent::backupConfigFile()
{
  const QString path = settingsFilePath();
  if (path.isEmpty())
    return false;
  return moveAside(path, path + QStringLiteral(".old"));
}
