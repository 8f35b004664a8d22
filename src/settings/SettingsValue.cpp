/*
 * Holds one setting's identity, default, stored value and presentation data, and packs the
 * presentation part into a map for a consumer that draws the setting. The stored value stays apart
 * from the default.
 */
#include "settings/SettingsValue.h"

#include "common/Misc.h"

SettingsValue::SettingsValue(const QString& key, const QVariant& defaultValue, quint8 platforms, QObject* parent)
  : QObject(parent), m_key(key), m_defaultValue(defaultValue), m_platforms(platforms)
{
}

void SettingsValue::addPossibleValue(const QVariant& value, const QString& title)
{
  // Choices keep the order in which they are added.
  m_possibleValues.append(QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("title"), title}});
}

bool SettingsValue::isShown() const
{
  const int bit = Misc::currentPlatform();
  // Hidden wins over the platform mask. With bit 4, a mask of 6 passes and a mask of 3 does not.
  return !m_hidden && (m_platforms & bit) == bit;
}

QVariantMap SettingsValue::descriptions() const
{
  QVariantMap map{{QStringLiteral("key"), m_key},
                  {QStringLiteral("displayName"), m_displayName},
                  {QStringLiteral("help"), m_help}};
  // An absent key, not an empty list, tells the reader there are no fixed choices.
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
  if (isText(a) != isText(b))
    return false;
  return a == b;
}
