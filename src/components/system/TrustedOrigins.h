#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// Which documents may receive the native shell script and the web channel, and which addresses the page
// fetch may read: the program's own extension pages and the origins (scheme, host, port) of the configured
// server, with the addresses the user's saved server and the configured start address resolved to.
class TrustedOrigins
{
public:
  // "scheme://host:port" of a web address with the scheme's default port filled in and the host as the
  // browser engine spells it (lower case, ACE, IPv6 in brackets); empty for anything not http or https.
  static QString originOf(const QUrl& url);
  // A configured address as the server-selection page saves it: a bare host and port counts as http.
  static QUrl configuredUrl(const QString& text);

  // Remembers an origin the user's configured server resolved to, for the rest of the run or until
  // forgetResolved. True when it was not trusted before.
  bool addResolved(const QString& url);
  void forgetResolved();

  // configured: the configured web-client addresses; extensionDir: the folder of the extension pages.
  bool isTrusted(const QUrl& url, const QStringList& configured, const QString& extensionDir) const;

  // The same decision as lists, for the check the injected script makes inside each document: the trusted
  // web origins, sorted, and the canonical folders whose local pages are trusted.
  QStringList origins(const QStringList& configured) const;
  static QStringList folders(const QStringList& configured, const QString& extensionDir);

  // The address at which a local page is shown: its canonical path (no link, no "..", doubled "/" or
  // case other than the file system's), the form the injected check compares with the canonical
  // folders. Empty when url is not a local file that exists, or is already in that form.
  static QUrl canonicalLocalUrl(const QUrl& url);

private:
  static QString canonicalPath(const QString& path);
  static bool isInsideFolder(const QUrl& url, const QString& folder);
  QSet<QString> m_resolved;
};
