#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// Which top-level pages may receive the native shell script and the web channel: the program's own
// extension pages and the origins (scheme, host, port) of the configured server, including the addresses
// its connectivity checks resolved to.
class TrustedOrigins
{
public:
  // "scheme://host:port" of a web address with the scheme's default port filled in; empty for anything
  // that is not http or https.
  static QString originOf(const QUrl& url);

  // Remembers where a successful connectivity check ended, for the rest of the run.
  void addResolved(const QString& url);

  // configured: the configured web-client addresses (a bare host and port counts as http, as the
  // server-selection page saves it); extensionDir: the folder of the extension pages.
  bool isTrusted(const QUrl& url, const QStringList& configured, const QString& extensionDir) const;

private:
  static bool isInsideFolder(const QUrl& url, const QString& folder);
  QSet<QString> m_resolved;
};
