#pragma once

#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "base/components/ComponentBase.h"
#include "components/system/TrustedOrigins.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The page's platform services: system and build information, the user agent, the page console sink,
// external links, the user's scripts, the injected native shell script, the server connectivity check and
// page fetch, update signal, exit and restart.
class SystemComponent : public ComponentBase
{
  Q_OBJECT

  Q_PROPERTY(bool isMacos READ isMacos CONSTANT)
  Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
  Q_PROPERTY(bool isLinux READ isLinux CONSTANT)
  Q_PROPERTY(bool isFreeBSD READ isFreeBSD CONSTANT)
  Q_PROPERTY(double scale MEMBER scale CONSTANT)

public:
  static SystemComponent* instance();

  bool initialize() override;
  const char* name() override { return "system"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override;

  Q_INVOKABLE QVariantMap systemInformation() const;
  Q_INVOKABLE void exit();
  Q_INVOKABLE void restart();
  Q_INVOKABLE void jsLog(int level, const QString& text);
  Q_INVOKABLE void checkServerConnectivity(const QString& url);
  Q_INVOKABLE void cancelServerConnectivity();
  Q_INVOKABLE QString getUserAgent();
  Q_INVOKABLE QString debugInformation();
  Q_INVOKABLE QStringList networkAddresses() const;
  Q_INVOKABLE void openExternalUrl(const QString& url);
  Q_INVOKABLE void runUserScript(const QString& script);
  Q_INVOKABLE QString getNativeShellScript();
  Q_INVOKABLE void fetchPageForCSPWorkaround(const QString& url);
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void hello(const QString& version);
  Q_INVOKABLE QString getCapabilitiesString();
  // Whether a top-level page at url may have the native shell script and the web channel.
  Q_INVOKABLE bool isTrustedPageUrl(const QString& url);
  // The address a trusted local page is shown at instead of url (its canonical path, which the injected
  // guard compares), or empty when url is already in that form or not a local page.
  Q_INVOKABLE QString canonicalPageUrl(const QString& url) const;
  // The view met a redirect to an untrusted address: it is followed when the configured start address
  // itself leads there (the server's own http to https move), else refused. Answers on
  // configuredRedirectFollowed or configuredRedirectRefused.
  Q_INVOKABLE void followConfiguredRedirect(const QString& url);
  Q_INVOKABLE void crashApp();

  bool isMacos() const { return platformType == 1; }
  bool isWindows() const { return platformType == 2; }
  bool isLinux() const { return platformType == 3; }
  bool isFreeBSD() const { return platformType == 5; }

  inline bool isWebClientConnected() const { return !webClientVersion.isEmpty(); }

  static QSslConfiguration sslConfiguration();
  // Called before each request through manager: a connection it opened under another certificate policy
  // (errors ignored, another bundle) is not reused, so a server once let through is checked again. While
  // a request of the manager is still under way this waits for the next call.
  static void followCertificatePolicy(QNetworkAccessManager* manager);
  // The configuration for a given certificate policy and bundle file, open to tests.
  static QSslConfiguration sslConfigurationFor(bool ignoreErrors, const QString& bundlePath);
  static QString serverBaseUrl(const QString& url);
  static void setReplyTimeout(QNetworkReply* reply, int milliseconds);
  static constexpr qint64 maxInfoBytes = 64 * 1024;
  static constexpr qint64 maxPageBytes = 4 * 1024 * 1024;

  // Whether the document the view shows, fully loaded, is the program's own server-selection page: the
  // only page that may save another server.
  bool viewShowsServerSelection() const;

  // How long a failed connectivity check waits before it tries again; tests shorten it.
  void setRetryInterval(int milliseconds) { retryIntervalMs = milliseconds; }
  // How long each request of the check, and a page fetch, may take before it counts as failed; tests
  // shorten it.
  void setRequestTimeout(int milliseconds) { requestTimeoutMs = milliseconds; }
  void resolveUrl(const QString& url, const std::function<void(const QString&)>& callback);

  QString platformName() const;
  QString archName() const;

  // The command line a restart hands to the new process: the running one's, less the browser-engine
  // switches that start-up appends and the parser would reject.
  static QStringList restartArguments(const QStringList& arguments);

Q_SIGNALS:
  void serverConnectivityResult(const QString& url, bool success, const QString& resolvedUrl);
  // Sent before a failed check's result: kind is "certificate" (the server's certificate is not trusted),
  // "network" (no answer) or "answer" (not a media server's); reason says why, and for a certificate
  // what the user can do.
  void serverConnectivityFailed(const QString& url, const QString& kind, const QString& reason);
  void pageContentReady(const QString& html, const QString& finalUrl, bool hadCSP);
  // A page fetch that was refused or failed; url is the address the page asked for.
  void pageFetchFailed(const QString& url, const QString& error);
  // The trusted origins changed: the injected script, which carries them, must be installed again.
  void nativeShellScriptChanged();
  void configuredRedirectFollowed(const QString& url);
  void configuredRedirectRefused(const QString& url);
  void capabilitiesChanged(const QString& capabilities);
  void userInfoChanged();
  void updateInfoEmitted(const QString& url);
  void hostMessage(const QString& message);
  void settingsMessage(const QString& setting, const QString& value);
  void scaleChanged(double scale);

protected:
  SystemComponent();

private:
  void retryConnectivityCheck();
  void onConnectivityFinished(QNetworkReply* reply, const QString& url, const QString& resolvedUrl);
  static void ignoreTlsErrors(QNetworkReply* reply);
  struct ConnectivityFailure
  {
    QString kind;
    QString reason;
  };
  static ConnectivityFailure connectivityFailure(const QNetworkReply* reply, bool failed);
  QNetworkReply* sendCheckRequest(const QUrl& url, bool get);
  QStringList configuredAddresses() const;
  QString savedServer() const;
  void trustSavedServerResolution();
  void onTrustSettingsChanged(const QVariantMap& values);
  void failPageFetch(const QString& url, const QString& error);

  QNetworkAccessManager* networkManager = nullptr;
  QPointer<QNetworkReply> connectivityReply;
  QPointer<QNetworkReply> resolveReply;
  QTimer* retryTimer = nullptr;
  int retryIntervalMs = 5000;
  int requestTimeoutMs = 30000;
  QString pendingUrl;
  TrustedOrigins trustedOrigins;
  // The last successful check of an address that was not the saved server; it becomes trusted when the
  // user saves that address on the server-selection page.
  QString checkedUrl;
  QString checkedResolvedUrl;
  // Where the configured start address led the view, trusted with it.
  QStringList startRedirects;
  QPointer<QNetworkReply> redirectReply;
  int platformType = 2;
  int archType = 2;
  QString webClientVersion;
  double scale = 1.0;
};
