#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SettingsComponent;
class SettingsValue;

// A named group of settings. Its own operations write no file; the settings component persists after
// the changes made through it.
class SettingsSection : public QObject
{
  Q_OBJECT

public:
  SettingsSection(const QString& sectionID, quint8 platforms = 63, int order = -1, QObject* parent = nullptr);

  QVariant value(const QString& key) const;
  QVariant defaultValue(const QString& key) const;
  QVariantList possibleValues(const QString& key) const;
  QVariantMap allValues() const;
  // Every key's persistent value, leaving out what is held in memory only: what the files store.
  QVariantMap persistentValues() const;
  QVariantMap descriptions() const;
  QVariantMap orderIndex() const;
  bool isHidden() const;

  void addDescribedValue(SettingsValue* value);
  bool setValue(const QString& key, const QVariant& value);
  void setValues(const QVariant& values);
  void setExistingValue(const QString& key, const QVariant& value);
  // Changes an existing key's effective value, announced as any change, without storing it: the files
  // go on writing the stored value until something stores one.
  void setValueInMemory(const QString& key, const QVariant& value);
  void resetValue(const QString& key);
  // Every key back to its default or removed, apart from the keys in keep.
  void resetAll(const QStringList& keep = {});
  void replacePossibleValues(const QString& key, const QVariantList& list);
  void setEntryHidden(const QString& key, bool hidden);

  QString sectionID() const { return m_sectionID; }
  int order() const { return m_order; }
  quint8 platforms() const { return m_platforms; }
  bool isStorage() const { return m_storage; }
  void setStorage(bool storage) { m_storage = storage; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  // Built from the settings description, rather than made for the page or for a stored section.
  bool isDescribed() const { return m_described; }
  void setDescribed(bool described) { m_described = described; }
  qsizetype size() const { return m_values.size(); }

  bool contains(const QString& key) const { return m_values.contains(key); }
  // Changes whenever what allValues answers may have changed; unique across all sections of the process,
  // so that the files can keep what they wrote of a section until it changes.
  quint64 revision() const { return m_revision; }
  SettingsValue* entry(const QString& key) const { return m_values.value(key); }

Q_SIGNALS:
  void valuesUpdated(const QVariantMap& values);

private:
  void quietReset(const QString& key, QVariantMap& changes);
  void touch();
  SettingsValue* createDynamicValue(const QString& key);
  void storeAndAnnounce(SettingsValue* v, const QVariant& value);
  // The component that announces this section's changes to the page: the owning one, else the singleton.
  SettingsComponent* component() const;

  QHash<QString, SettingsValue*> m_values;
  QString m_sectionID;
  int m_order;
  quint8 m_platforms;
  bool m_hidden = false;
  bool m_storage = false;
  bool m_described = false;
  quint64 m_revision;
};
