#include "input/InputMapping.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonParseError>

#include "base/common/Misc.h"
#include "base/profiles/ProfileManager.h"

namespace
{
const QString kBuiltinMapsFolder = QStringLiteral(":/inputmaps");
const QString kUserMapsFolder = QStringLiteral("inputmaps");
const QString kExamplesFolder = QStringLiteral("inputmaps/examples");
const QString kDirectSource = QStringLiteral("direct");

// Members of another JSON type than a string read as empty text.
QString textOf(const QVariant& value)
{
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
}

// Loads nothing yet: until reloadAllMaps has run, only the "direct" source gives actions.
InputMapping::InputMapping(QObject* parent)
  : QObject(parent), m_watcher(new QFileSystemWatcher(this)), m_sourceMatcher(false)
{
  connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &InputMapping::dirChange);
  connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &InputMapping::dirChange);
}

void InputMapping::clearKeyMatchers()
{
  // The matchers are also children of this object, but without the delete here each reload would
  // leave the old set alive until the end.
  qDeleteAll(m_keyMatchers);
  m_keyMatchers.clear();
}

bool InputMapping::reloadAllMaps()
{
  clearKeyMatchers();
  m_sourceMatcher.clear();

  // Unwatch while loading so that writing the examples does not trigger another reload.
  const QStringList watched = m_watcher->directories();
  // removePaths warns when it is given an empty list, as would happen on the first load.
  if (!watched.isEmpty())
    m_watcher->removePaths(watched);

  // Built-in maps go first, so that a user map of the same name replaces the built-in key table.
  // With a profile, this call also creates the examples folder and with it the parent folder that
  // is loaded and watched below.
  loadMapFolder(kBuiltinMapsFolder, true);

  const Profile profile = ProfileManager::instance()->activeProfile();
  if (profile.isEmpty())
  {
    qWarning() << "No active profile, user input maps not loaded";
  }
  else
  {
    const QString userFolder = profile.dataPath(kUserMapsFolder);
    loadMapFolder(userFolder, false);
    if (QFileInfo(userFolder).isDir())
      m_watcher->addPath(userFolder);
  }

  emit mappingChanged();
  return true;
}

bool InputMapping::loadMapFolder(const QString& path, bool copyExamples)
{
  qInfo() << "Loading inputmaps from:" << path;

  const Profile profile = ProfileManager::instance()->activeProfile();

  // Subfolders are not entered, so the copies in inputmaps/examples are not loaded as user maps.
  // The iterator promises no sorted order, so a name should be unique within one folder.
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext())
  {
    const QFileInfo info(it.next());
    if (!info.isFile() || !info.isReadable() || !info.fileName().endsWith(QLatin1String(".json")))
      continue;

    if (copyExamples && !profile.isEmpty())
    {
      // Copied before parsing, so that a map that does not load still serves as an example.
      const QString examplesFolder = profile.dataPath(kExamplesFolder);
      QDir().mkpath(examplesFolder);
      const QString target = examplesFolder + QLatin1Char('/') + info.fileName();
      // QFile::copy does not overwrite, so the old copy has to go first. Changes a user makes to
      // an example are therefore lost at the next reload.
      if (QFileInfo::exists(target))
        QFile::remove(target);
      QFile::copy(info.filePath(), target);
      // Resource files are read-only and the copy takes over their permissions, so write access is
      // added.
      QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup | QFileDevice::ReadOther);
    }

    QString name;
    QVariantMap document;
    if (!loadMapFile(info.absoluteFilePath(), name, document))
      continue;

    // A refused pattern skips the whole file before its key table is built, leaving an earlier map
    // of that name untouched.
    if (!m_sourceMatcher.addPattern(textOf(document.value(QStringLiteral("idmatcher"))), name))
      continue;

    auto* keyMatcher = new CachedRegexMatcher(true, this);
    const QVariantMap mapping = document.value(QStringLiteral("mapping")).toMap();
    // The anchors make a plain key match in full: "Up" becomes "^Up$" and does not match "Page
    // Up". QVariantMap iterates in key order, so patterns are added sorted, not in the order of
    // the file.
    for (auto entry = mapping.cbegin(); entry != mapping.cend(); ++entry)
      keyMatcher->addPattern(QLatin1Char('^') + entry.key() + QLatin1Char('$'), entry.value());

    // A later map of the same name takes over the key table; its idmatcher joins the earlier ones.
    delete m_keyMatchers.value(name);
    m_keyMatchers.insert(name, keyMatcher);
  }
  return true;
}

// Writes name and document only on success, so the caller must not use them after false.
bool InputMapping::loadMapFile(const QString& path, QString& name, QVariantMap& document)
{
  QJsonParseError error;
  const QJsonDocument json = Misc::readJsonFile(path, &error);
  if (json.isNull())
  {
    qWarning() << "Failed to parse input mapping file:" << path << "," << error.errorString();
    return false;
  }
  if (!json.isObject())
  {
    qWarning() << "Wrong format for file:" << path;
    return false;
  }

  const QJsonObject object = json.object();
  if (!object.contains(QStringLiteral("name")))
  {
    qWarning() << "Missing elements 'name' from mapping file:" << path;
    return false;
  }
  // Maps without a source pattern are examples for the user to complete, not errors.
  if (!object.contains(QStringLiteral("idmatcher")))
    return false;
  if (!object.contains(QStringLiteral("mapping")))
  {
    qWarning() << "Missing element 'mapping' from mapping file:" << path;
    return false;
  }

  document = object.toVariantMap();
  name = object.value(QStringLiteral("name")).toString();
  return true;
}

QVariantList InputMapping::actionsFor(const QString& source, const QString& keycode)
{
  // For this source the key code is itself the action, and no map is consulted.
  if (source == kDirectSource)
    return {keycode};

  QVariantList actions;
  const QVariantList names = m_sourceMatcher.lookup(source);
  for (const QVariant& name : names)
  {
    // One source can fit several maps; their values are joined in the order of the names. A name
    // without a key table adds nothing.
    if (CachedRegexMatcher* keyMatcher = m_keyMatchers.value(name.toString()))
      actions.append(keyMatcher->lookup(keycode));
  }
  return actions;
}

QVariantList InputMapping::actionsForUncached(const QString& source, const QString& keycode) const
{
  if (source == kDirectSource)
    return {keycode};

  QVariantList actions;
  const QVariantList names = m_sourceMatcher.lookupUncached(source);
  for (const QVariant& name : names)
  {
    if (const CachedRegexMatcher* keyMatcher = m_keyMatchers.value(name.toString()))
      actions.append(keyMatcher->lookupUncached(keycode));
  }
  return actions;
}

void InputMapping::dirChange()
{
  qInfo() << "Change to user input path, reloading mappings.";
  reloadAllMaps();
}
