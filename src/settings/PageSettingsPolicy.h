#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

class SettingsSection;

// What the page's script may store. The page is the server's content, so its writes are held to the
// described settings, their types and bounded sizes, and never reach the settings that redirect the
// program or switch off its protections.
class PageSettingsPolicy
{
public:
  // The start address, the extension folder, certificate-error acceptance and the certificate bundle.
  static bool isProtected(const QString& sectionID, const QString& key);
  // The protected keys the section holds.
  static QStringList protectedKeys(const SettingsSection& section);

  // One value for an existing section: a described key of a described section, or any key of a section
  // the page created itself; of the described type; one of its choices where it has some; within the
  // size limits. *reason says why not.
  static bool acceptValue(const SettingsSection& section, const QString& key, const QVariant& value, QString* reason);

  // A whole map for a section (null when the page is about to create it), as setValues stores it.
  static bool acceptSection(const QString& sectionID, const SettingsSection* section, const QVariantMap& values,
                            QString* reason);

  // The saved server (main.userWebClient) decides which origins are trusted, so the page may store one
  // only while the program's own server-selection page is shown; any page may clear it (the settings
  // dialog's reset). The query is handed in by whoever knows the view; without one, only clearing passes.
  static void setServerChoiceQuery(std::function<bool()> query);
  static bool isServerChoice(const QString& sectionID, const QString& key);

  // Whether another section may be created for the page, given how many it made so far.
  static bool acceptNewSection(const QString& sectionID, int pageSections, QString* reason);

  static const int maxTextLength = 16 * 1024;
  static const int maxEntries = 512;
  static const int maxNodes = 8192;
  static const int maxDepth = 16;
  static const int maxKeysPerPageSection = 512;
  static const int maxPageSections = 64;
};
