#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QVariant>

#include "input/CachedRegexMatcher.h"

// Loads the built-in and the user's input maps and answers which action values a source's key gives.
class InputMapping : public QObject
{
  Q_OBJECT

public:
  explicit InputMapping(QObject* parent = nullptr);

  bool reloadAllMaps();
  QVariantList actionsFor(const QString& source, const QString& keycode);

  // The same answer as actionsFor without reading or filling the matchers' caches; for measurements.
  QVariantList actionsForUncached(const QString& source, const QString& keycode) const;

Q_SIGNALS:
  void mappingChanged();

private Q_SLOTS:
  void dirChange();

private:
  bool loadMapFolder(const QString& path, bool copyExamples);
  bool loadMapFile(const QString& path, QString& name, QVariantMap& document);
  void clearKeyMatchers();

  QFileSystemWatcher* m_watcher;
  QHash<QString, CachedRegexMatcher*> m_keyMatchers;
  CachedRegexMatcher m_sourceMatcher;
};
