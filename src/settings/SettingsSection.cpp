/*
 * Holds the values of one section by key and decides for each change whether it is stored, held in
 * memory, or announced. Changes to values end in touch, which gives the section a new revision,
 * and SettingsFiles compares that revision to decide whether its cached text still holds. Setters
 * announce through valuesUpdated and the component's sectionValueUpdate, while resets emit
 * valuesUpdated alone. Values are changed before any signal goes out, so receivers read the new
 * state.
 */
#include "settings/SettingsSection.h"

#include <QDebug>
#include <algorithm>
#include <atomic>

#include "base/common/Misc.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsValue.h"

namespace
{
// Shared by all sections and incremented before use, so a section never has revision 0, the
// initial value in the file cache. A new section allocated at a deleted one's address also cannot
// match the old cache entry.
std::atomic<quint64> lastRevision{0};
}

SettingsSection::SettingsSection(const QString& sectionID, quint8 platforms, int order, QObject* parent)
  : QObject(parent), m_sectionID(sectionID), m_order(order), m_platforms(platforms), m_revision(++lastRevision)
{
}

// Must follow every change to a stored or effective value; otherwise SettingsFiles would write the
// section's earlier text again.
void SettingsSection::touch()
{
  m_revision = ++lastRevision;
}

SettingsComponent* SettingsSection::component() const
{
  if (auto* owner = qobject_cast<SettingsComponent*>(parent()))
    return owner;
  return SettingsComponent::instance();
}

QVariant SettingsSection::value(const QString& key) const
{
  SettingsValue* v = m_values.value(key);
  if (!v)
  {
    qWarning() << "Looking for value:" << key << "in section:" << m_sectionID << "but it can't be found";
    return QVariant();
  }
  return v->value();
}

QVariant SettingsSection::defaultValue(const QString& key) const
{
  SettingsValue* v = m_values.value(key);
  if (!v)
  {
    qWarning() << "Looking for defaultValue:" << key << "in section:" << m_sectionID << "but it can't be found";
    return QVariant();
  }
  return v->defaultValue();
}

QVariantList SettingsSection::possibleValues(const QString& key) const
{
  SettingsValue* v = m_values.value(key);
  return v ? v->possibleValues() : QVariantList();
}

QVariantMap SettingsSection::allValues() const
{
  QVariantMap map;
  for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
    map.insert(it.key(), it.value()->value());
  return map;
}

QVariantMap SettingsSection::persistentValues() const
{
  QVariantMap map;
  for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
    map.insert(it.key(), it.value()->persistentValue());
  return map;
}

QVariantMap SettingsSection::descriptions() const
{
  // A sorted copy is needed because the hash has no useful order. Values with equal indexes stay
  // in hash order relative to each other.
  QList<SettingsValue*> values = m_values.values();
  std::stable_sort(values.begin(), values.end(),
                   [](const SettingsValue* a, const SettingsValue* b) { return a->index() < b->index(); });

  QVariantList settings;
  for (const SettingsValue* v : std::as_const(values))
  {
    if (v->isShown())
      settings.append(v->descriptions());
  }
  return QVariantMap{{QStringLiteral("key"), m_sectionID}, {QStringLiteral("settings"), settings}};
}

QVariantMap SettingsSection::orderIndex() const
{
  return QVariantMap{{QStringLiteral("key"), m_sectionID}, {QStringLiteral("order"), m_order}};
}

bool SettingsSection::isHidden() const
{
  const int bit = Misc::currentPlatform();
  return m_hidden || (m_platforms & bit) != bit;
}

// Takes ownership of value. On a duplicate key the first registration stays and the new value is
// deleted later, so the caller must not go on using it.
void SettingsSection::addDescribedValue(SettingsValue* value)
{
  if (m_values.contains(value->key()))
  {
    qWarning().noquote() << QStringLiteral("Trying to register %1.%2 multiple times").arg(m_sectionID, value->key());
    value->deleteLater();
    return;
  }
  value->setParent(this);
  m_values.insert(value->key(), value);
  touch();
}

// Returns false just for the reserved key "index". An unknown key is created, which is how
// undescribed settings from a file or a caller enter the section.
bool SettingsSection::setValue(const QString& key, const QVariant& value)
{
  if (key == QLatin1String("index"))
    return false;

  // What setValues would do with every other key at its own effective value (none of them changes),
  // without walking the whole section: loading a file sets every key this way.
  if (key.isEmpty())
    return true;
  SettingsValue* v = m_values.value(key);
  if (v && SettingsValue::sameValue(v->value(), value))
  {
    // Asked to store what memory holds: stored from now on, with nothing to announce.
    if (v->hasMemoryValue())
    {
      v->setValue(value);
      touch();
    }
    return true;
  }
  storeAndAnnounce(v ? v : createDynamicValue(key), value);
  return true;
}

// Resets one key without emitting, collecting the new value in changes for the caller to announce.
// A described value returns to its default; an undescribed one is removed altogether, and that
// removal is not entered in changes.
void SettingsSection::quietReset(const QString& key, QVariantMap& changes)
{
  SettingsValue* v = m_values.value(key);
  if (!v)
    return;

  if (v->hasDescription())
  {
    if (SettingsValue::sameValue(v->value(), v->defaultValue()))
    {
      // Memory may show the default over a stored value that the reset must not leave in the file.
      if (v->hasMemoryValue())
      {
        v->setValue(v->defaultValue());
        touch();
      }
      return;
    }
    v->setValue(v->defaultValue());
    changes.insert(key, v->value());
    touch();
  }
  else
  {
    m_values.remove(key);
    v->deleteLater();
    touch();
  }
}

// Replaces the whole section: keys missing from the map are reset or removed. With a described a
// (default 1, now 5) and an undescribed b, passing {c: 3} sets a to 1, removes b, creates c and
// announces {a: 1, c: 3} once. Anything that does not convert to a map counts as an empty one and
// so resets every key.
void SettingsSection::setValues(const QVariant& values)
{
  const QVariantMap map = values.toMap();
  QVariantMap changes;

  // The key list is a copy, since quietReset may remove entries from the hash during the loop.
  const QStringList keys = m_values.keys();
  for (const QString& key : keys)
  {
    if (!map.contains(key))
      quietReset(key, changes);
  }

  for (auto it = map.cbegin(); it != map.cend(); ++it)
  {
    if (it.key().isEmpty())
      continue;

    SettingsValue* v = m_values.value(it.key());
    if (v)
    {
      if (SettingsValue::sameValue(v->value(), it.value()))
        continue;
    }
    else
    {
      v = createDynamicValue(it.key());
    }
    v->setValue(it.value());
    changes.insert(it.key(), it.value());
    touch();
  }

  if (!changes.isEmpty())
  {
    emit valuesUpdated(changes);
    emit component()->sectionValueUpdate(m_sectionID, changes);
  }
}

// Unlike setValue, this never creates a key: an unknown one is ignored.
void SettingsSection::setExistingValue(const QString& key, const QVariant& value)
{
  if (key == QLatin1String("index"))
    return;
  SettingsValue* v = m_values.value(key);
  if (!v || SettingsValue::sameValue(v->value(), value))
    return;
  storeAndAnnounce(v, value);
}

void SettingsSection::setValueInMemory(const QString& key, const QVariant& value)
{
  SettingsValue* v = m_values.value(key);
  if (!v || key == QLatin1String("index") || SettingsValue::sameValue(v->value(), value))
    return;
  v->setMemoryValue(value);
  touch();
  const QVariantMap changes{{key, value}};
  emit valuesUpdated(changes);
  emit component()->sectionValueUpdate(m_sectionID, changes);
}

SettingsValue* SettingsSection::createDynamicValue(const QString& key)
{
  // Has an invalid default, so no kind is expected of its values, and 63 admits every platform.
  auto* v = new SettingsValue(key, QVariant(), 63, this);
  m_values.insert(key, v);
  touch();
  return v;
}

void SettingsSection::storeAndAnnounce(SettingsValue* v, const QVariant& value)
{
  v->setValue(value);
  touch();
  const QVariantMap changes{{v->key(), value}};
  emit valuesUpdated(changes);
  emit component()->sectionValueUpdate(m_sectionID, changes);
}

void SettingsSection::resetValue(const QString& key)
{
  QVariantMap changes;
  quietReset(key, changes);
  if (!changes.isEmpty())
    emit valuesUpdated(changes);
}

void SettingsSection::resetAll(const QStringList& keep)
{
  QVariantMap changes;
  const QStringList keys = m_values.keys();
  for (const QString& key : keys)
  {
    if (!keep.contains(key))
      quietReset(key, changes);
  }
  if (!changes.isEmpty())
    emit valuesUpdated(changes);
}

// Announces the section's full descriptions, even if the key is unknown. No touch is needed, as
// choices are not part of what the files store.
void SettingsSection::replacePossibleValues(const QString& key, const QVariantList& list)
{
  if (SettingsValue* v = m_values.value(key))
    v->setPossibleValues(list);
  emit component()->groupUpdate(m_sectionID, QVariant(descriptions()));
}

// Emits nothing; the change shows the next time descriptions is called.
void SettingsSection::setEntryHidden(const QString& key, bool hidden)
{
  if (SettingsValue* v = m_values.value(key))
    v->setHidden(hidden);
}
