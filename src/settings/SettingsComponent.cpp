/*
 * Keeps all sections in one map by name and routes reads, changes, resets and saves through it.
 * Calls that set values for the page pass PageSettingsPolicy first, while native code enters at
 * storeValue, below that check. After a change persistSection picks the settings or the storage
 * file. initialize has to come first: it builds the described sections, then loads the files, then
 * sets up the audio controller from the loaded values. SettingCommands works on the same sections
 * through findSection, pageMayStore and storeValue.
 */
#include "settings/SettingsComponent.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QUrl>
#include <algorithm>

#include "base/paths/AppPaths.h"
#include "base/paths/LegacyNames.h"
#include "base/profiles/ProfileManager.h"
#include "base/common/Misc.h"
#include "settings/AudioSettingsController.h"
#include "settings/PageSettingsPolicy.h"
#include "settings/SettingCommands.h"
#include "settings/SettingsDescription.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"

namespace
{
const QString descriptionResource = QStringLiteral(":/settings/settings_description.json");
}

SettingsComponent* SettingsComponent::instance()
{
  // Built on the first call and kept until the program ends, so the pointer may be held.
  static SettingsComponent component;
  return &component;
}

SettingsComponent::SettingsComponent() : m_files(std::make_unique<SettingsFiles>(*this))
{
  // Follows the keys named in the update, not a comparison of values, so the tray signal can also
  // come when the value is the same as before.
  connect(this, &SettingsComponent::sectionValueUpdate, this,
          [this](const QString& section, const QVariantMap& values) {
            if (section == QLatin1String("main") && values.contains(QStringLiteral("enableWindowsTrayIcon")))
              emit windowsTrayIconChanged();
          });
}

// Defined here because deleting m_files needs the full SettingsFiles type, which the header only
// declares.
SettingsComponent::~SettingsComponent() = default;

bool SettingsComponent::initialize()
{
  // On failure the files stay unread, though sections built before the error are already in the
  // map.
  if (!readDescriptionResource())
    return false;

  // Has to follow the description, so that the described sections exist by the time the files are
  // loaded, and precede the audio set-up, which reads a stored value.
  loadFiles();

  // Run once before it is connected, so that the first screen descriptions already follow the stored
  // device type without an announcement.
  auto* audio = new AudioSettingsController(this);
  audio->valuesUpdated({{QStringLiteral("devicetype"), value(QStringLiteral("audio"), QStringLiteral("devicetype"))}});
  connect(audio, &AudioSettingsController::settingsUpdated, this, &SettingsComponent::groupUpdate);
  return true;
}

void SettingsComponent::postInitialize()
{
  // The registrar must be handed in before this runs. The message sink and the page query are
  // looked at on each command, so they may follow later.
  if (!m_hostCommandRegistrar)
  {
    qWarning() << "No input component to register the setting commands with";
    return;
  }
  // The slot names are passed as text: renaming a slot still compiles, but the registration would
  // then name a slot that is gone.
  m_hostCommandRegistrar(QStringLiteral("cycle_setting"), this, "cycleSettingCommand");
  m_hostCommandRegistrar(QStringLiteral("set_setting"), this, "setSettingCommand");
}

void SettingsComponent::cycleSettingCommand(const QString& args)
{
  QString key, text;
  // The command runs before the sink is tested, so a change is made and saved even when nobody
  // listens; a refused command announces nothing.
  if (SettingCommands(*this, commandFromPage()).cycle(args, &key, &text) && m_commandMessageSink)
    m_commandMessageSink(key, text);
}

void SettingsComponent::setSettingCommand(const QString& args)
{
  QString key, text;
  if (SettingCommands(*this, commandFromPage()).set(args, &key, &text) && m_commandMessageSink)
    m_commandMessageSink(key, text);
}

bool SettingsComponent::readDescriptionResource()
{
  return readDescription(descriptionResource);
}

bool SettingsComponent::readDescription(const QString& path)
{
  QList<SettingsSection*> built;
  const bool complete = SettingsDescription::read(path, this, built, m_settingsVersion);
  // Runs even when the read was incomplete, so the sections that could be built are usable.
  for (SettingsSection* section : std::as_const(built))
  {
    // A later section of the same name replaces the earlier one.
    if (SettingsSection* previous = m_sections.value(section->sectionID()))
      previous->deleteLater();
    // Overwrites the map entry of that name. The replaced section is deleted only once control is
    // back in the event loop, so a pointer in use right now stays valid until then.
    m_sections.insert(section->sectionID(), section);
  }
  return complete;
}

/////////////////////////////////////////////////////////////////////////////////////////////////////////
// Page and component API

SettingsSection* SettingsComponent::unknownSectionGuard(const QString& sectionID)
{
  // Callers must handle null; the log line is already written here.
  SettingsSection* section = m_sections.value(sectionID, nullptr);
  if (!section)
    qCritical() << "Section" << sectionID << "is unknown";
  return section;
}

// Applies no policy, so a caller acting for the page must have asked pageMayStore first. An
// unknown section is logged and nothing is written.
void SettingsComponent::storeValue(const QString& sectionID, const QString& key, const QVariant& value)
{
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return;
  // The section has to hold the new value before the save.
  section->setValue(key, value);
  persistSection(section);
}

bool SettingsComponent::pageMayStore(const SettingsSection& section, const QString& key, const QVariant& value)
{
  QString reason;
  if (PageSettingsPolicy::acceptValue(section, key, value, &reason))
    return true;
  qWarning().noquote() << "Refused a setting from the page:" << reason;
  return false;
}

void SettingsComponent::setValue(const QString& sectionID, const QString& key, const QVariant& value)
{
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return;
  // The key "index" is refused by the section itself, and written like any other call.
  if (key != QLatin1String("index") && !pageMayStore(*section, key, value))
  {
    // The page's copy already holds the refused value: tell it what is stored.
    if (section->contains(key))
      emit sectionValueUpdate(sectionID, {{key, section->value(key)}});
    // Nothing was changed, so no file is written.
    return;
  }
  storeValue(sectionID, key, value);
}

void SettingsComponent::resetForPage(SettingsSection* section)
{
  const QStringList kept = PageSettingsPolicy::protectedKeys(*section);
  for (const QString& key : kept)
  {
    // Only a protected key that differs from its default is worth a warning; for one already at
    // its default, keeping and resetting come to the same.
    if (!SettingsValue::sameValue(section->value(key), section->defaultValue(key)))
      qWarning().noquote() << "Refused a setting from the page:" << section->sectionID() + QLatin1Char('.') + key
                           << "can only be changed by the program itself; it is kept";
  }
  // The kept keys are left out of the reset, and the save follows so that the file matches.
  section->resetAll(kept);
  persistSection(section);
}

// Takes three forms. A map as value stores a whole section named by key; a null or missing value
// resets that section; a text stores one setting called key in the section webclient. Numbers,
// switches and lists are ignored with a warning.
void SettingsComponent::setValues(const QVariantMap& options)
{
  const QString key = options.value(QStringLiteral("key")).toString();
  const QVariant value = options.value(QStringLiteral("value"));

  const bool isNull = !value.isValid() || value.isNull();
  const int type = value.typeId();
  if (isNull || type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QJsonObject)
  {
    // Looked up without unknownSectionGuard, because an unknown name is no error here: it may
    // become a new section.
    SettingsSection* section = m_sections.value(key, nullptr);
    QVariantMap values = isNull ? QVariantMap() : value.toMap();
    QString reason;
    int pageSections = 0;
    for (const SettingsSection* s : std::as_const(m_sections))
      pageSections += s->isDescribed() ? 0 : 1;
    // The limit on new sections is asked only when the name is unknown, while the content is
    // checked in both cases. A refusal returns before anything has changed.
    if ((!section && !PageSettingsPolicy::acceptNewSection(key, pageSections, &reason)) ||
        !PageSettingsPolicy::acceptSection(key, section, values, &reason))
    {
      qWarning().noquote() << "Refused a setting from the page:" << reason;
      return;
    }
    // Created only after both checks, so a refused call leaves no empty section behind. A null
    // value for an unknown name also gets this far and creates one.
    if (!section)
      section = createStorageSection(key);

    if (isNull)
    {
      // resetForPage saves the section itself, hence the return before the save below.
      resetForPage(section);
      return;
    }
    // What the page may not change stays as it is, whether the map names it or not.
    for (const QString& kept : PageSettingsPolicy::protectedKeys(*section))
      values.insert(kept, section->value(kept));
    section->setValues(values);
    persistSection(section);
  }
  else if (value.typeId() == QMetaType::QString)
  {
    // In this form key names a setting, not a section; setValue applies the page's limits to it.
    setValue(QStringLiteral("webclient"), key, value);
  }
  else
  {
    qWarning() << "the values sent was not a map, string or empty value. it will be ignored";
  }
}

QVariant SettingsComponent::value(const QString& sectionID, const QString& key)
{
  // An unknown section yields an invalid variant, which the getters below turn into false or an
  // empty text.
  SettingsSection* section = unknownSectionGuard(sectionID);
  if (!section)
    return QVariant();
  return section->value(key);
}

QVariant SettingsComponent::orderedSections()
{
  QJsonArray list;
  // The map is walked in order of section name, so the list does not follow the sections' own
  // order number.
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
    // Hidden sections are included here, unlike in orderedSections and settingDescriptions.
    for (auto it = m_sections.cbegin(); it != m_sections.cend(); ++it)
      all.insert(it.key(), it.value()->allValues());
    return all;
  }

  // A section name wins over a webclient key of the same name; only when no section matches is the
  // text taken as such a key.
  if (SettingsSection* s = m_sections.value(section, nullptr))
    return s->allValues();

  return value(QStringLiteral("webclient"), section);
}

void SettingsComponent::removeValue(const QString& sectionOrKey)
{
  // Same precedence as in allValues: a section name resets the whole section, anything else a
  // single webclient key.
  if (SettingsSection* section = m_sections.value(sectionOrKey, nullptr))
  {
    resetForPage(section);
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
  // Covers the storage sections as well, and each one is saved as soon as it is reset.
  for (SettingsSection* section : std::as_const(m_sections))
    resetForPage(section);
}

void SettingsComponent::resetToDefault(const QString& sectionID)
{
  // An unknown name is ignored without a log line.
  if (SettingsSection* section = m_sections.value(sectionID, nullptr))
    resetForPage(section);
}

QVariantList SettingsComponent::settingDescriptions()
{
  QList<SettingsSection*> sections = m_sections.values();
  // The sections arrive sorted by name and the sort is stable, so equal order numbers stay in name
  // order: a, b, c with orders 5, 1, 5 become b, a, c.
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
  // The word bundled is a marker, not an address; any other stored value is returned unchanged.
  if (url == QLatin1String("bundled"))
  {
    // Without a configured server the server-selection page of the extension folder is the start page.
    const QString page =
      QDir(AppPaths::webClientDir(QStringLiteral("extension"))).filePath(QStringLiteral("find-webclient.html"));
    url = QUrl::fromLocalFile(page).toString();
  }
  qDebug() << "Using web-client URL: " << url;
  return url;
}

QString SettingsComponent::getExtensionPath()
{
  const QString path = value(QStringLiteral("path"), QStringLiteral("startupurl_extension")).toString();
  // The same marker as for the start address, here standing for the folder itself.
  if (path == QLatin1String("bundled"))
    return AppPaths::webClientDir(QStringLiteral("extension"));
  return path;
}

QString SettingsComponent::getClientName()
{
  const QString name = value(QStringLiteral("system"), QStringLiteral("systemname")).toString();
  // A stored name equal to LegacyNames::product() counts as not chosen, so the computer's name is
  // reported instead.
  if (name == LegacyNames::product())
    return Misc::computerName();
  return name;
}

bool SettingsComponent::ignoreSSLErrors()
{
  // The command-line word wins over the stored setting, even when that is false.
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
  // Changes only the choices on offer; the stored value is not touched here and no file is
  // written.
  section->replacePossibleValues(key, list);
  qDebug() << "Updated possible values for:" << key << "to" << list;
}

void SettingsComponent::applyCommandLineWords(const QStringList& optionNames)
{
  qDebug() << optionNames;
  // Words apply in the order given, so fullscreen followed by windowed ends windowed, and unknown
  // words are skipped. Window and layout words go through storeValue and are saved for later runs;
  // the certificate word sets only a member and is not saved here.
  for (const QString& name : optionNames)
  {
    if (name == QLatin1String("fullscreen"))
      storeValue(QStringLiteral("main"), QStringLiteral("fullscreen"), true);
    else if (name == QLatin1String("windowed"))
      storeValue(QStringLiteral("main"), QStringLiteral("fullscreen"), false);
    else if (name == QLatin1String("desktop"))
      storeValue(QStringLiteral("main"), QStringLiteral("layout"), QStringLiteral("desktop"));
    else if (name == QLatin1String("tv"))
      storeValue(QStringLiteral("main"), QStringLiteral("layout"), QStringLiteral("tv"));
    else if (name == QLatin1String("ignore-certificate-errors"))
      m_ignoreCertErrorsFromCommandLine = true;
  }
}

/////////////////////////////////////////////////////////////////////////////////////////////////////////
// Files: the work is done by SettingsFiles

SettingsSection* SettingsComponent::createStorageSection(const QString& name)
{
  // The component becomes the Qt parent and so owns the section. The caller must have checked that
  // the name is free, since the insert below would drop an existing section from the map without
  // deleting it.
  auto* section = new SettingsSection(name, SettingsDescription::allPlatforms, -1, this);
  section->setHidden(true);
  section->setStorage(true);
  m_sections.insert(name, section);
  return section;
}

QString SettingsComponent::settingsFilePath()
{
  return SettingsFiles::settingsFilePath();
}

QString SettingsComponent::storageFilePath()
{
  return SettingsFiles::storageFilePath();
}

void SettingsComponent::loadFiles()
{
  // The flag tells load which kind of file it reads: false for settings, true for storage.
  loadFile(settingsFilePath(), false);
  loadFile(storageFilePath(), true);
}

void SettingsComponent::loadFile(const QString& path, bool isStorage)
{
  m_files->load(path, isStorage);
}

void SettingsComponent::writeSettingsFile()
{
  m_files->write(false);
}

void SettingsComponent::saveStorage()
{
  m_files->write(true);
}

void SettingsComponent::persistSection(SettingsSection* section)
{
  // Without a section the settings file is written. write is told only which of the two files to
  // save, not which section changed.
  if (section && section->isStorage())
    saveStorage();
  else
    writeSettingsFile();
}

// Like the two path getters above, the file helpers from here on are static and only forward, so
// they can be called without a component at hand.
QJsonObject SettingsComponent::readJsonObject(const QString& path)
{
  return SettingsFiles::readJsonObject(path);
}

bool SettingsComponent::writeJsonFile(const QString& path, const QJsonObject& object, bool indented)
{
  return SettingsFiles::writeJsonFile(path, object, indented);
}

bool SettingsComponent::writeFile(const QString& path, const QByteArray& bytes)
{
  return SettingsFiles::writeFile(path, bytes);
}

QVariant SettingsComponent::readConfigValue(const QString& sectionID, const QString& key)
{
  return SettingsFiles::readConfigValue(sectionID, key);
}

bool SettingsComponent::backupConfigFile()
{
  return SettingsFiles::backupConfigFile();
}

void SettingsComponent::tidyProfileFiles()
{
  ProfileManager::logPendingNotices();
  SettingsFiles::removeLeftoverSaves();
}
