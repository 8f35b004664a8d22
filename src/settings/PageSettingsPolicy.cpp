/*
 * Decides whether a value, a whole section or a new section sent by the page may be stored.
 * Sections with descriptions are held to their described keys, types and choices, while others are
 * held to size limits alone. acceptSection() passes the entries of a described section on to
 * acceptValue(), after letting unchanged protected ones through. The checks store nothing
 * themselves; a refusal answers false and writes its text to the reason, which must not be null.
 */
#include "settings/PageSettingsPolicy.h"

#include "base/logging/LogLine.h"

#include <QVariantList>

#include "settings/SettingsSection.h"
#include "settings/SettingsValue.h"

namespace
{
using Kind = SettingsValue::Kind;

// Walks a value within the limits; false with a reason at the first one it exceeds.
bool withinLimits(const QVariant& value, int depth, int& nodes, QString* reason)
{
  // The counter is shared by the whole walk and includes the containers: a list of three numbers
  // counts as 4.
  if (++nodes > PageSettingsPolicy::maxNodes)
  {
    *reason = QStringLiteral("it holds more than %1 values").arg(PageSettingsPolicy::maxNodes);
    return false;
  }
  // The outermost value has depth 0, so a value at exactly maxDepth still passes.
  if (depth > PageSettingsPolicy::maxDepth)
  {
    *reason = QStringLiteral("it is nested deeper than %1 levels").arg(PageSettingsPolicy::maxDepth);
    return false;
  }
  const auto textOk = [reason](const QString& text) {
    if (text.size() <= PageSettingsPolicy::maxTextLength)
      return true;
    *reason = QStringLiteral("a text of %1 characters is longer than %2")
                .arg(text.size())
                .arg(PageSettingsPolicy::maxTextLength);
    return false;
  };

  switch (SettingsValue::kindOf(value))
  {
    case Kind::Text:
      return textOk(value.toString());
    case Kind::List:
    {
      const QVariantList list = value.toList();
      // Checked before the walk, so an overlong list is refused without visiting its entries.
      if (list.size() > PageSettingsPolicy::maxEntries)
      {
        *reason =
          QStringLiteral("a list of %1 entries is longer than %2").arg(list.size()).arg(PageSettingsPolicy::maxEntries);
        return false;
      }
      for (const QVariant& entry : list)
      {
        if (!withinLimits(entry, depth + 1, nodes, reason))
          return false;
      }
      return true;
    }
    case Kind::Map:
    {
      const QVariantMap map = value.toMap();
      if (map.size() > PageSettingsPolicy::maxEntries)
      {
        *reason =
          QStringLiteral("a map of %1 entries is larger than %2").arg(map.size()).arg(PageSettingsPolicy::maxEntries);
        return false;
      }
      for (auto it = map.cbegin(); it != map.cend(); ++it)
      {
        // Keys obey the text limit as well, but do not add to the node count.
        if (!textOk(it.key()) || !withinLimits(it.value(), depth + 1, nodes, reason))
          return false;
      }
      return true;
    }
    case Kind::Other:
      *reason = QStringLiteral("its type %1 is not a JSON value").arg(QString::fromLatin1(value.typeName()));
      return false;
    // Other kinds have no further limit; they were already counted as one node.
    default:
      return true;
  }
}

QString name(const QString& sectionID, const QString& key)
{
  return sectionID + QLatin1Char('.') + key;
}

// Each choice is a map, and only its "value" entry is compared.
bool isChoice(const QVariantList& choices, const QVariant& value)
{
  for (const QVariant& choice : choices)
  {
    if (SettingsValue::sameValue(choice.toMap().value(QStringLiteral("value")), value))
      return true;
  }
  return false;
}

// The static inside the function is built on first use, so the query can be set from any start-up
// code. Until then it is empty, which acceptValue() takes as a no.
std::function<bool()>& serverChoiceQuery()
{
  static std::function<bool()> query;
  return query;
}
}

void PageSettingsPolicy::setServerChoiceQuery(std::function<bool()> query)
{
  serverChoiceQuery() = std::move(query);
}

bool PageSettingsPolicy::isServerChoice(const QString& sectionID, const QString& key)
{
  // Unlike the protected keys, this one can be changed by the page, when the query agrees.
  return sectionID == QLatin1String("main") && key == QLatin1String("userWebClient");
}

bool PageSettingsPolicy::isProtected(const QString& sectionID, const QString& key)
{
  if (sectionID == QLatin1String("path"))
    return key == QLatin1String("startupurl_desktop") || key == QLatin1String("startupurl_extension");
  if (sectionID == QLatin1String("main"))
    return key == QLatin1String("ignoreSSLErrors") || key == QLatin1String("autodetectCertBundle");
  return false;
}

QStringList PageSettingsPolicy::protectedKeys(const SettingsSection& section)
{
  QStringList keys;
  for (const QString& key : {QStringLiteral("startupurl_desktop"), QStringLiteral("startupurl_extension"),
                             QStringLiteral("ignoreSSLErrors"), QStringLiteral("autodetectCertBundle")})
  {
    // The list mixes keys of two sections; isProtected() keeps those that belong to this one.
    if (section.contains(key) && isProtected(section.sectionID(), key))
      keys << key;
  }
  return keys;
}

bool PageSettingsPolicy::acceptValue(const SettingsSection& section, const QString& key, const QVariant& value,
                                     QString* reason)
{
  const QString sectionID = section.sectionID();
  // Refuses even an unchanged value. The exception for values sent back as they were is made in
  // acceptSection().
  if (isProtected(sectionID, key))
  {
    *reason = name(sectionID, key) + QStringLiteral(" can only be changed by the program itself");
    return false;
  }
  // Clearing it, or sending back what it holds, changes no trust.
  const bool clearing = value.typeId() == QMetaType::QString && value.toString().isEmpty();
  // The query is asked last, for a real change to a non-empty value. It is tested for being set
  // before it is called, since calling an empty std::function throws.
  if (isServerChoice(sectionID, key) && !clearing && !SettingsValue::sameValue(section.value(key), value) &&
      !(serverChoiceQuery() && serverChoiceQuery()()))
  {
    *reason = name(sectionID, key) + QStringLiteral(" is chosen only on the program's server-selection page");
    return false;
  }

  // Size comes before type and choice, so it is limited in both kinds of section.
  int nodes = 0;
  QString limit;
  if (!withinLimits(value, 0, nodes, &limit))
  {
    *reason = name(sectionID, key) + QStringLiteral(": ") + limit;
    return false;
  }

  if (!section.isDescribed())
  {
    // A full section still takes new values for keys it already has; only an additional key is
    // refused.
    if (!section.contains(key) && section.size() >= maxKeysPerPageSection)
    {
      *reason = QStringLiteral("section %1 already holds %2 keys").arg(sectionID).arg(maxKeysPerPageSection);
      return false;
    }
    return true;
  }

  const SettingsValue* entry = section.entry(key);
  // A key that is stored but has no description is refused like an unknown one.
  if (!entry || !entry->hasDescription())
  {
    *reason = name(sectionID, key) + QStringLiteral(" is not a described setting");
    return false;
  }
  if (!entry->takesKindOf(value))
  {
    *reason = QStringLiteral("%1 takes a value of the type of %2, not %3")
                .arg(name(sectionID, key), QString::fromLatin1(entry->defaultValue().typeName()),
                     QString::fromLatin1(value.isValid() ? value.typeName() : "nothing"));
    return false;
  }
  // The player computes options and sizes from these settings as their choices allow; the current
  // choices count (the sound devices are replaced as libmpv lists them). What is stored already may
  // come back unchanged, as the settings screen sends a whole section.
  const QVariantList choices = entry->possibleValues();
  // An entry without choices takes any value of its kind. With choices, a stored value that is no
  // longer among them may still be sent back.
  if (!choices.isEmpty() && !isChoice(choices, value) && !SettingsValue::sameValue(entry->value(), value))
  {
    *reason = QStringLiteral("%1 takes one of its choices, not %2")
                .arg(name(sectionID, key), LogLine::excerpt(value.toString()));
    return false;
  }
  return true;
}

bool PageSettingsPolicy::acceptSection(const QString& sectionID, const SettingsSection* section,
                                       const QVariantMap& values, QString* reason)
{
  // A section that does not exist yet is treated like one without descriptions.
  if (!section || !section->isDescribed())
  {
    if (values.size() > maxKeysPerPageSection)
    {
      *reason = QStringLiteral("section %1 would hold %2 keys, more than %3")
                  .arg(sectionID)
                  .arg(values.size())
                  .arg(maxKeysPerPageSection);
      return false;
    }
    int nodes = 0;
    QString limit;
    // The map itself is the first node at depth 0, so its values start at depth 1 and share one
    // count. In acceptValue() each value starts at 0 with a count of its own.
    if (!withinLimits(values, 0, nodes, &limit))
    {
      *reason = QStringLiteral("section %1: %2").arg(sectionID, limit);
      return false;
    }
    return true;
  }

  // The first refused entry refuses the whole map, and the reason names that entry.
  for (auto it = values.cbegin(); it != values.cend(); ++it)
  {
    // A protected key may come along unchanged (the page sends back what it was given).
    if ((isProtected(sectionID, it.key()) || isServerChoice(sectionID, it.key())) &&
        SettingsValue::sameValue(section->value(it.key()), it.value()))
      continue;
    if (!acceptValue(*section, it.key(), it.value(), reason))
      return false;
  }
  return true;
}

bool PageSettingsPolicy::acceptNewSection(const QString& sectionID, int pageSections, QString* reason)
{
  // The limit is inclusive: 64 characters pass, 65 do not.
  if (sectionID.isEmpty() || sectionID.size() > 64)
  {
    *reason = QStringLiteral("a section name must have 1 to 64 characters");
    return false;
  }
  // The count is of sections made before this one, so the last one allowed is asked for at
  // maxPageSections - 1.
  if (pageSections >= maxPageSections)
  {
    *reason = QStringLiteral("the page already made %1 sections").arg(maxPageSections);
    return false;
  }
  return true;
}
