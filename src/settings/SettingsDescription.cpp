/*
 * Turns a JSON array of section objects into SettingsSection objects filled with SettingsValue
 * children. read walks the root array and hands each ordinary section to buildSection, which works
 * out an entry's default, platform mask and choices before the section takes the value. Platform
 * filters are bit masks parsed by platformMask. Defaults and choices are settled for the running
 * platform while reading, whereas sections and values keep their mask and are checked against it
 * later.
 */
#include "settings/SettingsDescription.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QObject>

#include "base/app/FatalException.h"
#include "base/common/Misc.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"

namespace
{
// An unknown name yields 0, so it adds nothing to a platform list and takes nothing out of an
// exclusion. "oe" covers both of its variants: 4 | 8 = 12.
quint8 platformBits(const QString& name)
{
  static const QHash<QString, quint8> bits = {
    {QStringLiteral("osx"), 1},      {QStringLiteral("linux"), 2},
    {QStringLiteral("oe_x86"), 4},   {QStringLiteral("oe_rpi"), 8},
    {QStringLiteral("oe"), 12},      {QStringLiteral("windows"), 16},
    {QStringLiteral("freebsd"), 32}, {QStringLiteral("any"), SettingsDescription::allPlatforms}};
  return bits.value(name, 0);
}

bool onCurrentPlatform(quint8 mask)
{
  const int bit = Misc::currentPlatform();
  // Every bit of the current platform must be in the mask: for platform 4, mask 12 passes (12 & 4
  // = 4) and mask 8 fails (8 & 4 = 0).
  return (mask & bit) == bit;
}

// An array is read as a list of per-platform candidates, and the first one that fits wins, so a
// candidate without a filter belongs last. A default that is itself a list has to sit in a
// candidate's "value". If none fits, the default is an invalid QVariant, and
// SettingsValue::takesKindOf then accepts values of any kind.
QVariant resolveDefault(const QJsonValue& value)
{
  if (!value.isArray())
    return value.toVariant();

  for (const QJsonValue& candidate : value.toArray())
  {
    const QJsonObject object = candidate.toObject();
    if (onCurrentPlatform(SettingsDescription::platformMask(object)))
      return object.value(QLatin1String("value")).toVariant();
  }
  return QVariant();
}
}

quint8 SettingsDescription::platformMask(const QJsonObject& object)
{
  // "platforms" takes precedence: when it is present, "platforms_excluded" is not looked at. An
  // empty list gives mask 0, not all platforms.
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
    // Excluding "oe" leaves 63 & ~12 = 51.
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

bool SettingsDescription::read(const QString& path, QObject* parent, QList<SettingsSection*>& sections, int& version)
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

    // The "__meta__" entry yields no section. Without one, version keeps what the caller put
    // there; a version that is not a number becomes 0.
    if (section.value(QLatin1String("section")).toString() == QLatin1String("__meta__"))
      version = section.value(QLatin1String("version")).toInt(0);
    else if (SettingsSection* built = buildSection(section, parent))
      sections.append(built);
  }
  return true;
}

// Returns null if "values" is not an array; read then skips this section and goes on with the
// next. Unusable entries are dropped one by one without giving up the section.
SettingsSection* SettingsDescription::buildSection(const QJsonObject& object, QObject* parent)
{
  const QString name = object.value(QLatin1String("section")).toString();
  const QJsonValue values = object.value(QLatin1String("values"));
  if (!values.isArray())
  {
    qCritical() << "section object:" << name << "did not contain a values array";
    return nullptr;
  }

  auto* section = new SettingsSection(name, platformMask(object), object.value(QLatin1String("order")).toInt(-1),
                                      parent);
  section->setHidden(object.value(QLatin1String("hidden")).toBool(false));
  section->setStorage(object.value(QLatin1String("storage")).toBool(false));
  section->setDescribed(true);

  int index = 0;
  for (const QJsonValue& element : values.toArray())
  {
    if (!element.isObject())
      continue;
    const QJsonObject entry = element.toObject();
    // "default" has to be present but may be null, which leaves the setting without a typed
    // default.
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
    // Counts accepted entries only. SettingsSection keeps its values in a hash, so this index is
    // what preserves the description's order.
    value->setIndex(index++);
    if (entry.contains(QLatin1String("input_type")))
      value->setInputType(entry.value(QLatin1String("input_type")).toString());

    for (const QJsonValue& choiceValue : entry.value(QLatin1String("possible_values")).toArray())
    {
      // A choice is [value, title] or [value, title, filter object]. The title goes through
      // QVariant so that a number such as 1080 becomes "1080"; QJsonValue::toString would give an
      // empty string for it.
      const QJsonArray choice = choiceValue.toArray();
      if (choice.size() < 2)
        continue;
      quint8 mask = allPlatforms;
      if (choice.size() == 3 && choice.at(2).isObject())
        mask = platformMask(choice.at(2).toObject());
      if (onCurrentPlatform(mask))
        value->addPossibleValue(choice.at(0).toVariant(), choice.at(1).toVariant().toString());
    }

    // Comes last because the section may refuse a duplicate key and schedule the value for
    // deletion.
    section->addDescribedValue(value);
  }
  return section;
}
