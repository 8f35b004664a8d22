#pragma once

#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "components/ComponentBase.h"
#include "system/TrustedOrigins.h"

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
  Q_INVOKABLE void crashApp();

  bool isMacos() const { return platformType == 1; }
  bool isWindows() const { return platformType == 2; }
  bool isLinux() const { return platformType == 3; }
  bool isFreeBSD() const { return platformType == 5; }

  inline bool isWebClientConnected() const { return !webClientVersion.isEmpty(); }

  static QSslConfiguration sslConfiguration();
  // The configuration for a given certificate policy and bundle file, open to tests.
  static QSslConfiguration sslConfigurationFor(bool ignoreErrors, const QString& bundlePath);
  static QString serverBaseUrl(const QString& url);
  static void setReplyTimeout(QNetworkReply* reply, int milliseconds);
  // How long a failed connectivity check waits before it tries again; tests shorten it.
  void setRetryInterval(int milliseconds) { retryIntervalMs = milliseconds; }
  void resolveUrl(const QString& url, const std::function<void(const QString&)>& callback);

  QString platformName() const;
  QString archName() const;

  // The command line a restart hands to the new process: the running one's, less the browser-engine
  // switches that start-up appends and the parser would reject.
  static QStringList restartArguments(const QStringList& arguments);

Q_SIGNALS:
  void serverConnectivityResult(const QString& url, bool success, const QString& resolvedUrl);
  void pageContentReady(const QString& html, const QString& finalUrl, bool hadCSP);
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
  QNetworkReply* sendCheckRequest(const QUrl& url, bool get);

  QNetworkAccessManager* networkManager = nullptr;
  QPointer<QNetworkReply> connectivityReply;
  QPointer<QNetworkReply> resolveReply;
  QTimer* retryTimer = nullptr;
  int retryIntervalMs = 5000;
  QString pendingUrl;
  TrustedOrigins trustedOrigins;
  int platformType = 2;
  int archType = 2;
  QString webClientVersion;
  double scale = 1.0;
};
