/*
 * Turns the text of the two host commands into one change of a setting. Both parse the argument,
 * find the section, ask mayStore and only then call the component's storeValue, which also writes
 * the file. The out-parameters count only when the call returns true, since the key is already
 * filled in before the later checks can refuse.
 */
#include "settings/SettingCommands.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "base/logging/LogLine.h"
#include "base/logging/Logging.h"
#include "settings/PageSettingsPolicy.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"

namespace
{
const char* const formMessage = "Setting must be in the form section.name but got:";

// Native callers (input maps, socket remotes) may change every setting but those that redirect the
// program or switch off its protections.
bool refuseProtected(const QString& sectionID, const QString& key)
{
  // True means refused and logged, so mayStore returns the opposite.
  if (!PageSettingsPolicy::isProtected(sectionID, key))
    return false;
  qCritical() << "Setting" << sectionID + QLatin1Char('.') + key << "can only be changed by the program itself";
  return true;
}

// The value text may come from the page: one bounded line, escaped and masked as the log's own lines.
void printValueText(const QString& valueText)
{
  QString line = LogLine::oneLine(valueText);
  Logging::scrubCredentials(line);
  std::printf("val: '%s'\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QVariant parseValue(const QString& valueText)
{
  // The text is wrapped in an object so that a bare JSON value can be parsed: 5 becomes {"value":
  // 5}. An unquoted word breaks the whole document, which leaves the value undefined.
  const QJsonDocument doc = QJsonDocument::fromJson(
    (QStringLiteral("{\"value\": ") + valueText + QLatin1Char('}')).toUtf8());
  const QJsonValue value = doc.object().value(QLatin1String("value"));
  // An explicit null still gives a valid variant; only a missing value or a failed parse gives the
  // invalid one that set refuses.
  return value.isUndefined() ? QVariant() : value.toVariant();
}
}

bool SettingCommands::mayStore(const QString& sectionID, const QString& key, const QVariant& value)
{
  // storeValue checks neither type nor size, so for a native caller the protected list is the only
  // limit applied here.
  if (!m_fromPage)
    return !refuseProtected(sectionID, key);
  const SettingsSection* section = m_settings.findSection(sectionID);
  return section && m_settings.pageMayStore(*section, key, value);
}

bool SettingCommands::set(const QString& args, QString* key, QString* text)
{
  // Only the first space separates, so the value may contain more of them.
  const qsizetype space = args.indexOf(QLatin1Char(' '));
  if (space < 0)
  {
    qCritical() << "No value provided to settings set command.";
    return false;
  }
  const QString name = args.left(space);
  const QString valueText = args.mid(space + 1);

  // The first dot separates, so a.b.c means section a and key b.c. A name ending in its only dot
  // has no key and is refused.
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot < 0 || dot == name.size() - 1)
  {
    qCritical() << formMessage << name;
    return false;
  }
  const QString sectionID = name.left(dot);
  *key = name.mid(dot + 1);

  // storeValue reports nothing back, so without this check set would announce a change that never
  // happened.
  if (!m_settings.findSection(sectionID))
  {
    qCritical() << "Section" << sectionID << "is unknown";
    return false;
  }

  const QVariant value = parseValue(valueText);
  // Printed before the validity check, so a value that is refused shows up too.
  printValueText(valueText);
  if (!value.isValid())
  {
    qCritical() << "Invalid settings value:" << valueText << "(if it's a string, make sure to quote it)";
    return false;
  }

  if (!mayStore(sectionID, *key, value))
    return false;
  qDebug() << "Setting" << name << "to" << value;
  m_settings.storeValue(sectionID, *key, value);
  *text = value.toString();
  // A value without a text form, such as a map, leaves the text empty and still counts as changed.
  return true;
}

bool SettingCommands::cycle(const QString& args, QString* key, QString* text)
{
  // Stricter than set: exactly one dot is accepted, so a.b.c is refused here.
  const QStringList parts = args.split(QLatin1Char('.'));
  if (parts.size() != 2)
  {
    qCritical() << formMessage << args;
    return false;
  }
  const QString sectionID = parts.at(0);
  *key = parts.at(1);
  SettingsSection* section = m_settings.findSection(sectionID);
  if (!section)
  {
    qCritical() << "Section" << sectionID << "is unknown";
    return false;
  }

  const QVariantList choices = section->possibleValues(*key);
  if (!choices.isEmpty())
  {
    const QVariant current = section->value(*key);
    // Stays 0 when the current value matches none of the choices, so cycling then starts at the
    // first one.
    qsizetype next = 0;
    for (qsizetype i = 0; i < choices.size(); ++i)
    {
      if (SettingsValue::sameValue(choices.at(i).toMap().value(QStringLiteral("value")), current))
      {
        // Wraps at the end: with three choices, a match at index 2 gives (2 + 1) % 3 = 0.
        next = (i + 1) % choices.size();
        break;
      }
    }
    const QVariantMap choice = choices.at(next).toMap();
    const QVariant value = choice.value(QStringLiteral("value"));
    if (!mayStore(sectionID, *key, value))
      return false;
    qDebug() << "Setting" << args << "to" << value;
    m_settings.storeValue(sectionID, *key, value);
    *text = choice.value(QStringLiteral("title")).toString();
    return true;
  }

  // Without choices only a switch can be cycled. The type is taken from the default, so it does
  // not depend on what is stored now.
  if (section->defaultValue(*key).typeId() != QMetaType::Bool)
  {
    qCritical() << "Setting" << args << "is unknown or is not cycleable.";
    return false;
  }
  const bool current = section->value(*key).toBool();
  if (!mayStore(sectionID, *key, !current))
    return false;
  // current is still the value from before the change, which is why true is announced as Disabled.
  m_settings.storeValue(sectionID, *key, !current);
  *text = current ? QStringLiteral("Disabled") : QStringLiteral("Enabled");
  qDebug() << "Setting" << args << "to " << (current ? "Disabled" : "Enabled");
  return true;
}
