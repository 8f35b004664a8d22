/*
 * Describes a single setting for display and supplies the comparisons that decide whether a value
 * changed and whether a loaded one fits. SettingsSection relies on sameValue to skip changes
 * without effect, and SettingsFiles on takesKindOf to refuse file values of the wrong type.
 */
#include "settings/SettingsValue.h"

#include "base/common/Misc.h"

SettingsValue::SettingsValue(const QString& key, const QVariant& defaultValue, quint8 platforms, QObject* parent)
  : QObject(parent), m_key(key), m_defaultValue(defaultValue), m_platforms(platforms)
{
}

void SettingsValue::addPossibleValue(const QVariant& value, const QString& title)
{
  m_possibleValues.append(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("title"), title}});
}

bool SettingsValue::isShown() const
{
  const int bit = Misc::currentPlatform();
  return !m_hidden && (m_platforms & bit) == bit;
}

QVariantMap SettingsValue::descriptions() const
{
  QVariantMap map{
    {QStringLiteral("key"), m_key}, {QStringLiteral("displayName"), m_displayName}, {QStringLiteral("help"), m_help}};
  // "options" and "inputType" are left out when empty, so readers must expect them to be absent.
  if (!m_possibleValues.isEmpty())
    map.insert(QStringLiteral("options"), m_possibleValues);
  if (!m_inputType.isEmpty())
    map.insert(QStringLiteral("inputType"), m_inputType);
  return map;
}

static bool isText(const QVariant& v)
{
  const int type = v.metaType().id();
  return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

bool SettingsValue::sameValue(const QVariant& a, const QVariant& b)
{
  // Keeps the text "1" distinct from the number 1, however QVariant compares them. Numbers of
  // different types still match by value, such as int 1 and double 1.0.
  if (isText(a) != isText(b))
    return false;
  return a == b;
}

SettingsValue::Kind SettingsValue::kindOf(const QVariant& value)
{
  if (!value.isValid() || value.isNull())
    return Kind::None;
  switch (value.typeId())
  {
    case QMetaType::Bool:
      return Kind::Bool;
    // All numeric types share one kind, so a default of 5 accepts 5.5 from a file.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return Kind::Number;
    case QMetaType::QString:
      return Kind::Text;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
      return Kind::List;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
      return Kind::Map;
    default:
      return Kind::Other;
  }
}

bool SettingsValue::takesKindOf(const QVariant& value) const
{
  const Kind expected = kindOf(m_defaultValue);
  // With a default of true, the text "true" is refused, and so is null.
  return expected == Kind::None || kindOf(value) == expected;
}
