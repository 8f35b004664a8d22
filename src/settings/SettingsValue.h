#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// One described (or dynamic) setting of a section. Readers see the effective value: one held in memory
// only when there is one (the window's full screen), else the stored one once something stored it, else
// the default. The files keep the persistent value: the stored one, else the default.
class SettingsValue : public QObject
{
  Q_OBJECT

public:
  SettingsValue(const QString& key, const QVariant& defaultValue, quint8 platforms, QObject* parent = nullptr);

  QString key() const { return m_key; }

  QVariant value() const { return m_memoryValue.isValid() ? m_memoryValue : persistentValue(); }
  QVariant persistentValue() const { return m_value.isValid() ? m_value : m_defaultValue; }
  QVariant storedValue() const { return m_value; }
  // A stored value replaces whatever memory held.
  void setValue(const QVariant& value)
  {
    m_value = value;
    m_memoryValue = QVariant();
  }
  // Held until the next stored value; one that equals the persistent value leaves nothing to hold.
  void setMemoryValue(const QVariant& value)
  {
    m_memoryValue = sameValue(value, persistentValue()) ? QVariant() : value;
  }
  bool hasMemoryValue() const { return m_memoryValue.isValid(); }
  QVariant defaultValue() const { return m_defaultValue; }

  QString displayName() const { return m_displayName; }
  void setDisplayName(const QString& name) { m_displayName = name; }
  QString help() const { return m_help; }
  void setHelp(const QString& help) { m_help = help; }

  QVariantList possibleValues() const { return m_possibleValues; }
  void setPossibleValues(const QVariantList& values) { m_possibleValues = values; }
  void addPossibleValue(const QVariant& value, const QString& title);

  quint8 platforms() const { return m_platforms; }
  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden) { m_hidden = hidden; }
  // Offered on the settings screen of this platform.
  bool isShown() const;

  QString inputType() const { return m_inputType; }
  void setInputType(const QString& type) { m_inputType = type; }
  int index() const { return m_index; }
  void setIndex(int index) { m_index = index; }
  bool hasDescription() const { return m_hasDescription; }
  void setHasDescription(bool has) { m_hasDescription = has; }

  QVariantMap descriptions() const;

  // The JSON kind of a value; every numeric type is one kind.
  enum class Kind
  {
    None,
    Bool,
    Number,
    Text,
    List,
    Map,
    Other
  };
  static Kind kindOf(const QVariant& value);
  // Whether the value is of the kind of the default; a setting without a default takes any.
  bool takesKindOf(const QVariant& value) const;

  // Whether two setting values count as the same: numbers by value whatever their numeric type, but a
  // text never equals a non-text (Qt would convert "1" and 1 or "true" and true to each other).
  static bool sameValue(const QVariant& a, const QVariant& b);

private:
  QString m_key;
  QString m_displayName;
  QString m_help;
  QVariant m_value;
  QVariant m_memoryValue;
  QVariant m_defaultValue;
  QVariantList m_possibleValues;
  quint8 m_platforms;
  bool m_hidden = true;
  QString m_inputType;
  int m_index = 0;
  bool m_hasDescription = false;
};
