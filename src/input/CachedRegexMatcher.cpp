#include "input/CachedRegexMatcher.h"

#include <QDebug>

CachedRegexMatcher::CachedRegexMatcher(bool allowDuplicates, QObject* parent)
  : QObject(parent), m_allowDuplicates(allowDuplicates)
{
}

bool CachedRegexMatcher::addPattern(const QString& pattern, const QVariant& value)
{
  const QRegularExpression expression(pattern);
  if (!expression.isValid())
  {
    qWarning() << "Could not compile pattern:" << pattern;
    return false;
  }

  if (!m_allowDuplicates)
  {
    m_entries.removeIf(
      [&pattern](const QPair<QRegularExpression, QVariant>& entry) { return entry.first.pattern() == pattern; });
  }

  m_entries.append(qMakePair(expression, value));
  return true;
}

QVariantList CachedRegexMatcher::lookupUncached(const QString& input) const
{
  QVariantList result;
  for (const auto& entry : m_entries)
  {
    const QRegularExpressionMatch match = entry.first.match(input);
    if (!match.hasMatch())
      continue;

    QVariant value = entry.second;
    // With pattern "seek_(\d+)" and value "jump %1", the input "seek_30" yields "jump 30". Values
    // of other types, and strings whose pattern captured nothing, are passed on unchanged.
    if (value.typeId() == QMetaType::QString && match.lastCapturedIndex() > 0)
    {
      QString text = value.toString();
      for (int group = 1; group <= match.lastCapturedIndex(); ++group)
      {
        const QString marker = QLatin1Char('%') + QString::number(group);
        if (text.contains(marker))
          text.replace(marker, match.captured(group));
      }
      value = text;
    }
    result.append(value);
  }
  return result;
}

QVariantList CachedRegexMatcher::lookup(const QString& input)
{
  const auto cached = m_cache.constFind(input);
  if (cached != m_cache.constEnd())
    return cached.value();

  const QVariantList result = lookupUncached(input);
  // Misses are not cached, so each repeat searches the whole list again and is logged again.
  if (result.isEmpty())
  {
    qDebug() << "No match for:" << input;
    return result;
  }

  m_cache.insert(input, result);
  return result;
}

void CachedRegexMatcher::clear()
{
  m_cache.clear();
  m_entries.clear();
}
