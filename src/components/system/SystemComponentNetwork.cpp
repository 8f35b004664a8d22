// The system component's own requests: the server connectivity check, the page fetch and their TLS set-up.
#include "components/system/SystemComponent.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "components/system/ReplyBodyLimit.h"
#include "settings/SettingsComponent.h"
#include "components/window/WindowManager.h"

namespace
{
const char cancelledProperty[] = "zephyrionCancelled";
const char timedOutProperty[] = "zephyrionTimedOut";
const char certificatePolicyProperty[] = "zephyrionCertificatePolicy";

bool ignoreCertificateErrors()
{
  return SettingsComponent::instance()->ignoreSSLErrors();
}

// The certificate bundle the system's requests trust besides Qt's own, or empty.
QString trustedBundlePath()
{
  SettingsComponent* settings = SettingsComponent::instance();
  return settings->autodetectCertBundle() ? settings->detectCertBundlePath() : QString();
}

// A reply the check itself gave up on (cancelled or replaced) ends without a log line or a retry; the
// mark tells it apart from a reply aborted by its time limit.
void abandon(QPointer<QNetworkReply>& member)
{
  QNetworkReply* reply = member;
  member.clear();
  if (!reply)
    return;
  reply->setProperty(cancelledProperty, true);
  reply->abort();
  reply->deleteLater();
}

bool wasAbandoned(const QNetworkReply* reply)
{
  return reply->property(cancelledProperty).toBool();
}

// The same address as the server-selection page saves and checks it.
bool sameAddress(const QString& a, const QString& b)
{
  if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
    return false;
  const auto normal = [](const QString& text) {
    return TrustedOrigins::configuredUrl(text).adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
  };
  return normal(a) == normal(b);
}

// Only a server on the network is checked: QNetworkAccessManager would read a file: address (and block
// in open() on a FIFO), a resource, a data: text.
bool isServerAddress(const QUrl& address)
{
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !address.host().isEmpty();
}

bool isValidPublicInfo(const QByteArray& body)
{
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject())
    return false;
  const QJsonValue id = document.object().value(QStringLiteral("Id"));
  return id.isString() && !id.toString().isEmpty();
}
}

SystemComponent::ConnectivityFailure SystemComponent::connectivityFailure(const QNetworkReply* reply, bool failed)
{
  if (!failed)
    return {QStringLiteral("answer"), QStringLiteral("The address answered, but not as a media server.")};
  // The handshake failure, with Qt's text, is the one the user can do something about here.
  if (reply->error() == QNetworkReply::SslHandshakeFailedError)
    return {QStringLiteral("certificate"),
            QStringLiteral("The server's certificate is not trusted (%1). Make this computer trust the server's "
                           "certificate, or start the program with --ignore-certificate-errors to connect anyway.")
              .arg(reply->errorString())};
  return {QStringLiteral("network"), reply->errorString()};
}

QSslConfiguration SystemComponent::sslConfigurationFor(bool ignoreErrors, const QString& bundlePath)
{
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (ignoreErrors)
  {
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
  }
  if (!bundlePath.isEmpty())
  {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(bundlePath, QSsl::Pem,
                                                                          QSslCertificate::PatternSyntax::FixedString);
    if (!certificates.isEmpty())
      configuration.setCaCertificates(certificates);
  }
  return configuration;
}

QSslConfiguration SystemComponent::sslConfiguration()
{
  return sslConfigurationFor(ignoreCertificateErrors(), trustedBundlePath());
}

void SystemComponent::followCertificatePolicy(QNetworkAccessManager* manager)
{
  const QString policy = (ignoreCertificateErrors() ? QStringLiteral("ignore ") : QStringLiteral("verify ")) +
                         trustedBundlePath();
  const QVariant last = manager->property(certificatePolicyProperty);
  if (last.isValid() && last.toString() != policy)
  {
    // Clearing stalls a request still under way (it neither ends nor fails): the next request tries again.
    for (const QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
    {
      if (!reply->isFinished())
        return;
    }
    manager->clearConnectionCache();
  }
  manager->setProperty(certificatePolicyProperty, policy);
}

QString SystemComponent::serverBaseUrl(const QString& url)
{
  const QUrl address(url, QUrl::TolerantMode);
  const QString path = address.path(QUrl::FullyDecoded);
  const int web = path.toLower().lastIndexOf(QLatin1String("/web"));

  QString base = address.scheme() + QStringLiteral("://") + address.host(QUrl::FullyDecoded);
  const int port = address.port();
  const int defaultPort = address.scheme() == QLatin1String("https")  ? 443
                          : address.scheme() == QLatin1String("http") ? 80
                                                                      : -1;
  if (port != -1 && port != defaultPort)
    base += QLatin1Char(':') + QString::number(port);
  if (web >= 0)
    base += path.left(web);
  return base;
}

void SystemComponent::setReplyTimeout(QNetworkReply* reply, int milliseconds)
{
  QPointer<QNetworkReply> guarded(reply);
  QTimer::singleShot(milliseconds, instance(), [guarded] {
    if (guarded && !guarded->isFinished())
    {
      guarded->setProperty(timedOutProperty, true);
      guarded->abort();
    }
  });
}

void SystemComponent::ignoreTlsErrors(QNetworkReply* reply)
{
  connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
}

// The resolve request (HEAD) and the connectivity request (GET) share their form.
QNetworkReply* SystemComponent::sendCheckRequest(const QUrl& url, bool get)
{
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());
  if (get)
    request.setRawHeader("Cache-Control", "no-cache");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setSslConfiguration(sslConfiguration());

  followCertificatePolicy(networkManager);
  QNetworkReply* reply = get ? networkManager->get(request) : networkManager->head(request);
  setReplyTimeout(reply, requestTimeoutMs);
  if (ignoreCertificateErrors())
    ignoreTlsErrors(reply);
  return reply;
}

void SystemComponent::resolveUrl(const QString& url, const std::function<void(const QString&)>& callback)
{
  abandon(resolveReply);

  QNetworkReply* reply = sendCheckRequest(QUrl(url, QUrl::TolerantMode), false);
  resolveReply = reply;

  connect(reply, &QNetworkReply::finished, this, [this, reply, callback] {
    reply->deleteLater();
    if (resolveReply == reply)
      resolveReply.clear();
    if (wasAbandoned(reply))
      return;
    if (reply->error() != QNetworkReply::NoError)
      qWarning() << "resolveUrl: error:" << reply->errorString();
    callback(reply->url().toString());
  });
}

void SystemComponent::checkServerConnectivity(const QString& url)
{
  retryTimer->stop();
  abandon(connectivityReply);
  if (!isServerAddress(QUrl(url, QUrl::TolerantMode)))
  {
    // Nothing to retry: the address itself is wrong.
    abandon(resolveReply);
    pendingUrl.clear();
    qWarning() << "checkServerConnectivity: not an http or https address:" << url;
    emit serverConnectivityResult(url, false, QString());
    return;
  }
  pendingUrl = url;

  resolveUrl(url, [this, url](const QString& resolvedUrl) {
    QNetworkReply* reply = sendCheckRequest(QUrl(serverBaseUrl(resolvedUrl) + QStringLiteral("/System/Info/Public")),
                                            true);
    ReplyBodyLimit::attach(reply, maxInfoBytes);
    connectivityReply = reply;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, resolvedUrl] { onConnectivityFinished(reply, url, resolvedUrl); });
  });
}

void SystemComponent::onConnectivityFinished(QNetworkReply* reply, const QString& url, const QString& resolvedUrl)
{
  reply->deleteLater();
  if (connectivityReply == reply)
    connectivityReply.clear();
  if (wasAbandoned(reply))
    return;

  ReplyBodyLimit* limit = ReplyBodyLimit::of(reply);
  const bool tooLarge = limit->exceeded();
  const bool failed = !tooLarge && reply->error() != QNetworkReply::NoError;
  if (tooLarge || failed || !isValidPublicInfo(limit->body()))
  {
    if (tooLarge)
      qWarning() << "checkServerConnectivity: the answer is larger than" << maxInfoBytes << "bytes";
    else if (failed)
      qWarning() << "checkServerConnectivity: error:" << reply->errorString();
    else
      qWarning() << "checkServerConnectivity: invalid response";
    const ConnectivityFailure failure = connectivityFailure(reply, failed);
    if (failure.kind == QLatin1String("certificate"))
      qWarning().noquote() << "checkServerConnectivity:" << failure.reason;
    emit serverConnectivityFailed(url, failure.kind, failure.reason);

    retryTimer->start(retryIntervalMs);
    // The page shows the failure while the check goes on retrying; a later success still follows. Where
    // the failed attempt was led (a sign-in address, a token in it) is not the page's to know.
    emit serverConnectivityResult(url, false, QString());
    return;
  }
  retryTimer->stop();
  pendingUrl.clear();
  // Where the check ended becomes trusted only as the user's saved server: at once when this is the saved
  // address, else when the server-selection page saves it. A check a server page runs trusts nothing.
  checkedUrl = url;
  checkedResolvedUrl = resolvedUrl;
  trustSavedServerResolution();
  emit serverConnectivityResult(url, true, resolvedUrl);
}

void SystemComponent::retryConnectivityCheck()
{
  qInfo() << "Retrying connectivity check for" << pendingUrl;
  checkServerConnectivity(pendingUrl);
}

void SystemComponent::cancelServerConnectivity()
{
  retryTimer->stop();
  abandon(resolveReply);
  abandon(connectivityReply);
  pendingUrl.clear();
}

void SystemComponent::failPageFetch(const QString& url, const QString& error)
{
  emit pageFetchFailed(url, error);
}

void SystemComponent::fetchPageForCSPWorkaround(const QString& url)
{
  qDebug() << "fetchPageForCSPWorkaround:" << url;

  // Any page may ask, and the answer hands it the text: only the server's own web pages, never another
  // site, a service on this machine or the network, the user's files or the program's resources.
  const QUrl address(url, QUrl::TolerantMode);
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
  {
    qWarning() << "fetchPageForCSPWorkaround: refusing address with scheme" << scheme << ":" << url;
    failPageFetch(url, QStringLiteral("refused"));
    return;
  }
  if (!isTrustedPageUrl(url))
  {
    qWarning() << "fetchPageForCSPWorkaround: refusing an address outside the server:" << url;
    failPageFetch(url, QStringLiteral("refused"));
    return;
  }

  QNetworkRequest request(address);
  request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());
  request.setRawHeader("Cache-Control", "no-cache");
  // Each redirect is asked: the server may not lead the fetch to another origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  const bool ignoreErrors = ignoreCertificateErrors();
  if (ignoreErrors)
  {
    qDebug() << "fetchPageForCSPWorkaround: ignoring SSL errors";
    QSslConfiguration configuration = request.sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(configuration);
  }

  followCertificatePolicy(networkManager);
  QNetworkReply* reply = networkManager->get(request);
  ReplyBodyLimit* limit = ReplyBodyLimit::attach(reply, maxPageBytes);
  setReplyTimeout(reply, requestTimeoutMs);
  if (ignoreErrors)
  {
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
      qDebug() << "fetchPageForCSPWorkaround: ignoring SSL errors:" << errors;
      reply->ignoreSslErrors();
    });
  }
  connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
    const bool downgrade = reply->url().scheme().toLower() == QLatin1String("https") &&
                           target.scheme().toLower() != QLatin1String("https");
    if (!downgrade && isTrustedPageUrl(target.toString()))
    {
      emit reply->redirectAllowed();
      return;
    }
    qWarning() << "fetchPageForCSPWorkaround: refusing a redirect outside the server:" << target.toString();
    reply->setProperty(cancelledProperty, true);
    reply->abort();
  });

  connect(reply, &QNetworkReply::finished, this, [this, reply, limit, url] {
    reply->deleteLater();
    if (wasAbandoned(reply))
    {
      failPageFetch(url, QStringLiteral("refused"));
      return;
    }
    if (limit->exceeded())
    {
      qWarning() << "fetchPageForCSPWorkaround: the page is larger than" << maxPageBytes << "bytes:" << url;
      failPageFetch(url, QStringLiteral("too large"));
      return;
    }
    if (reply->property(timedOutProperty).toBool())
    {
      qCritical() << "fetchPageForCSPWorkaround: fetch failed: no answer within" << requestTimeoutMs << "ms:" << url;
      failPageFetch(url, QStringLiteral("timed out"));
      return;
    }
    if (reply->error() != QNetworkReply::NoError)
    {
      qCritical() << "fetchPageForCSPWorkaround: fetch failed:" << reply->errorString();
      failPageFetch(url, reply->errorString());
      return;
    }
    const QString html = QString::fromUtf8(limit->body());
    const QString finalUrl = reply->url().toString();
    bool hadCSP = false;
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs())
    {
      const QByteArray name = header.first.toLower();
      if (name == "content-security-policy" || name == "content-security-policy-report-only")
      {
        hadCSP = true;
        qInfo() << "CSP header detected:" << QString::fromLatin1(header.first) << "="
                << QString::fromLatin1(header.second.left(100));
      }
    }
    if (hadCSP)
      qInfo() << "CSP workaround: applying for" << url;
    else
      qDebug() << "No CSP detected for" << url;
    emit pageContentReady(html, finalUrl, hadCSP);
  });
}

QString SystemComponent::savedServer() const
{
  return SettingsComponent::instance()->value(QStringLiteral("main"), QStringLiteral("userWebClient")).toString();
}

QStringList SystemComponent::configuredAddresses() const
{
  SettingsComponent* settings = SettingsComponent::instance();
  QStringList configured;
  const QString startUrl = settings->value(QStringLiteral("path"), QStringLiteral("startupurl_desktop")).toString();
  if (startUrl != QLatin1String("bundled"))
    configured << startUrl;
  configured << savedServer();
  configured << startRedirects;
  return configured;
}

void SystemComponent::trustSavedServerResolution()
{
  if (sameAddress(checkedUrl, savedServer()) && trustedOrigins.addResolved(checkedResolvedUrl))
  {
    qInfo() << "Trusting the saved server's address" << checkedResolvedUrl;
    emit nativeShellScriptChanged();
  }
}

void SystemComponent::onTrustSettingsChanged(const QVariantMap& values)
{
  const bool server = values.contains(QStringLiteral("userWebClient"));
  if (!server && !values.contains(QStringLiteral("startupurl_desktop")) &&
      !values.contains(QStringLiteral("startupurl_extension")))
    return;
  if (server)
  {
    // What the previous saved server resolved to is not the new one's.
    trustedOrigins.forgetResolved();
    trustSavedServerResolution();
  }
  else
  {
    startRedirects.clear();
  }
  emit nativeShellScriptChanged();
}

void SystemComponent::followConfiguredRedirect(const QString& url)
{
  const QUrl target(url, QUrl::TolerantMode);
  const QString targetOrigin = TrustedOrigins::originOf(target);
  const QString startUrl = SettingsComponent::instance()->getWebClientUrl(true);
  const QUrl start(startUrl, QUrl::TolerantMode);
  if (targetOrigin.isEmpty() || TrustedOrigins::originOf(start).isEmpty())
  {
    emit configuredRedirectRefused(url);
    return;
  }

  // The server's own redirect of its start address, asked of the server itself as the connectivity check
  // asks: never what a page says it is.
  abandon(redirectReply);
  QNetworkReply* reply = sendCheckRequest(start, false);
  redirectReply = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, url, targetOrigin] {
    reply->deleteLater();
    if (redirectReply == reply)
      redirectReply.clear();
    if (wasAbandoned(reply))
      return;
    const QString reached = TrustedOrigins::originOf(reply->url());
    if (reached != targetOrigin)
    {
      qWarning() << "Refusing a redirect the configured server does not make:" << url;
      emit configuredRedirectRefused(url);
      return;
    }
    qInfo() << "Following the configured server's redirect to" << url;
    if (!startRedirects.contains(targetOrigin))
    {
      startRedirects << targetOrigin;
      emit nativeShellScriptChanged();
    }
    emit configuredRedirectFollowed(url);
  });
}

bool SystemComponent::viewShowsServerSelection() const
{
  QQuickWindow* window = WindowManager::instance()->window();
  QObject* view = window ? window->findChild<QObject*>(QStringLiteral("web")) : nullptr;
  // Still loading means the previous document may still be the one that talks.
  if (!view || view->property("loading").toBool())
    return false;
  const QUrl shown = view->property("url").toUrl();
  const QString page =
    QDir(SettingsComponent::instance()->getExtensionPath()).filePath(QStringLiteral("find-webclient.html"));
  const QString canonical = QFileInfo(page).canonicalFilePath();
  return shown.isLocalFile() && !canonical.isEmpty() && QFileInfo(shown.toLocalFile()).canonicalFilePath() == canonical;
}

bool SystemComponent::isTrustedPageUrl(const QString& url)
{
  return trustedOrigins.isTrusted(QUrl(url, QUrl::TolerantMode), configuredAddresses(),
                                  SettingsComponent::instance()->getExtensionPath());
}
