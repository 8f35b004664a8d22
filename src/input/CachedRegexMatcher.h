#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QVariant>

// An ordered list of regular expressions with values; lookups answer the values of every matching entry
// and remember non-empty answers until the matcher is cleared.
class CachedRegexMatcher : public QObject
{
  Q_OBJECT

public:
  explicit CachedRegexMatcher(bool allowDuplicates = true, QObject* parent = nullptr);

  bool addPattern(const QString& pattern, const QVariant& value);
  QVariantList lookup(const QString& input);
  void clear();

  // Lookups that skip the cache; used to measure what the cache saves.
  QVariantList lookupUncached(const QString& input) const;

private:
  QList<QPair<QRegularExpression, QVariant>> m_entries;
  QHash<QString, QVariantList> m_cache;
  const bool m_allowDuplicates;
};
