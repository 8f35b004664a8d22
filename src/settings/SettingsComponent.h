#pragma once

#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "base/components/ComponentBase.h"

class SettingsFiles;
class SettingsSection;

// Owns every settings section, keeps them in step with the profile's settings and storage files and is
// the page's "settings" object. Every change made through it is written to its file at once.
class SettingsComponent : public ComponentBase
{
  Q_OBJECT
  Q_PROPERTY(bool windowsTrayIcon READ windowsTrayIcon NOTIFY windowsTrayIconChanged)

public:
  static SettingsComponent* instance();
  ~SettingsComponent() override;

  bool initialize() override;
  const char* name() override { return "settings"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override;

Q_SIGNALS:
  void groupUpdate(const QString& section, const QVariant& description);
  void sectionValueUpdate(const QString& section, const QVariantMap& values);
  void windowsTrayIconChanged();

public Q_SLOTS:
  void cycleSettingCommand(const QString& args);
  void setSettingCommand(const QString& args);

public:
  Q_INVOKABLE void setValue(const QString& sectionID, const QString& key, const QVariant& value);
  Q_INVOKABLE void setValues(const QVariantMap& options);
  Q_INVOKABLE QVariant value(const QString& sectionID, const QString& key);
  Q_INVOKABLE QVariant orderedSections();
  Q_INVOKABLE QVariant allValues(const QString& section);
  Q_INVOKABLE QVariant allValues() { return allValues(QString()); }
  Q_INVOKABLE void removeValue(const QString& sectionOrKey);
  Q_INVOKABLE void resetToDefaultAll();
  Q_INVOKABLE void resetToDefault(const QString& sectionID);
  Q_INVOKABLE QVariantList settingDescriptions();
  Q_INVOKABLE QString getWebClientUrl(bool desktop);
  Q_INVOKABLE QString getExtensionPath();
  Q_INVOKABLE QString getClientName();
  Q_INVOKABLE bool ignoreSSLErrors();
  Q_INVOKABLE bool autodetectCertBundle();
  Q_INVOKABLE QString detectCertBundlePath();
  Q_INVOKABLE bool allowBrowserZoom();

  bool windowsTrayIcon();

  // What native code and the command line use: the page-facing setValue without the page's limits.
  void storeValue(const QString& sectionID, const QString& key, const QVariant& value);
  // The page's limits for one value (the one gate for every page road); a refusal is logged.
  bool pageMayStore(const SettingsSection& section, const QString& key, const QVariant& value);

  SettingsSection* findSection(const QString& name) const { return m_sections.value(name, nullptr); }
  QStringList sectionNames() const { return m_sections.keys(); }
  int settingsVersion() const { return m_settingsVersion; }
  void replacePossibleValues(const QString& sectionID, const QString& key, const QVariantList& list);

  void loadFiles();
  void loadFile(const QString& path, bool isStorage);
  void writeSettingsFile();
  void saveStorage();
  void persistSection(SettingsSection* section);

  static QJsonObject readJsonObject(const QString& path);
  static bool writeJsonFile(const QString& path, const QJsonObject& object, bool indented);
  static bool writeFile(const QString& path, const QByteArray& bytes);
  static QVariant readConfigValue(const QString& sectionID, const QString& key);
  static bool backupConfigFile();
  // Start-up, once no other instance of the profile runs and logging exists: what the profile files'
  // reading noticed before goes to the log, and the temporary files that interrupted saves of the
  // settings, storage and profile files left behind are removed, with one line.
  static void tidyProfileFiles();
  static QString settingsFilePath();
  static QString storageFilePath();

  void applyCommandLineWords(const QStringList& optionNames);

  // Settings sit below the input and system components, so whoever wires the components hands in how to
  // register a host command and where the setting commands' announcements go (the system component's
  // settingsMessage).
  using HostCommandRegistrar = std::function<void(const QString& command, QObject* receiver, const char* slot)>;
  void setHostCommandRegistrar(HostCommandRegistrar registrar) { m_hostCommandRegistrar = std::move(registrar); }
  using CommandMessageSink = std::function<void(const QString& setting, const QString& value)>;
  void setCommandMessageSink(CommandMessageSink sink) { m_commandMessageSink = std::move(sink); }
  // Whether the host command running now was asked for by the page; handed in by whoever wires the
  // components. Unset means native.
  using PageCommandQuery = std::function<bool()>;
  void setPageCommandQuery(PageCommandQuery query) { m_pageCommandQuery = std::move(query); }

protected:
  SettingsComponent();

  bool readDescriptionResource();
  // The description parser proper, also fed other files by the tests.
  bool readDescription(const QString& path);

private:
  friend class SettingsFiles;
  // A hidden section kept in the storage file, for a name the description lacks.
  SettingsSection* createStorageSection(const QString& name);
  SettingsSection* unknownSectionGuard(const QString& sectionID);
  bool commandFromPage() const { return m_pageCommandQuery && m_pageCommandQuery(); }
  // A reset asked for by the page: everything but the protected keys, then the section's file.
  void resetForPage(SettingsSection* section);

  QMap<QString, SettingsSection*> m_sections;
  int m_settingsVersion = -1;
  bool m_ignoreCertErrorsFromCommandLine = false;
  std::unique_ptr<SettingsFiles> m_files;
  HostCommandRegistrar m_hostCommandRegistrar;
  CommandMessageSink m_commandMessageSink;
  PageCommandQuery m_pageCommandQuery;
};
