// The system component's own requests: the server connectivity check, the page fetch and their TLS set-up.
#include "system/SystemComponent.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "settings/SettingsComponent.h"

namespace
{
constexpr int requestTimeoutMs = 30000;
const char cancelledProperty[] = "zephyrionCancelled";

bool ignoreCertificateErrors()
{
  return SettingsComponent::instance()->ignoreSSLErrors();
}

// A reply the check itself gave up on (cancelled or replaced) ends without a log line or a retry; the
// mark tells it apart from a reply aborted by its time limit.
void abandon(QPointer<QNetworkReply>& member)
{
  QNetworkReply* reply = member;
  // Cleared before the abort, so a finished handler that runs during it no longer finds this reply
  // as the current one.
  member.clear();
  if (!reply)
    return;
  // The mark must be set before abort, which emits finished at once. Set later, the handlers would
  // take the cancelled reply for a failed one, log it and go on with the check.
  reply->setProperty(cancelledProperty, true);
  reply->abort();
  reply->deleteLater();
}

bool wasAbandoned(const QNetworkReply* reply)
{
  // A property that was never set reads as false, so an unmarked reply counts as a normal one.
  return reply->property(cancelledProperty).toBool();
}

// A reply without a network error may still come from something else, such as an HTML login page.
// That text is no JSON object and fails, as does an Id that is a number or empty.
bool isValidPublicInfo(const QByteArray& body)
{
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject())
    return false;
  const QJsonValue id = document.object().value(QStringLiteral("Id"));
  return id.isString() && !id.toString().isEmpty();
}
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
    // FixedString takes the path literally, so wildcard characters in a folder name are not read
    // as a pattern.
    const QList<QSslCertificate> certificates =
      QSslCertificate::fromPath(bundlePath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    // Setting an empty list would leave no authority to verify against, so a bundle that yields no
    // certificates keeps the defaults.
    if (!certificates.isEmpty())
      configuration.setCaCertificates(certificates);
  }
  return configuration;
}

QSslConfiguration SystemComponent::sslConfiguration()
{
  SettingsComponent* settings = SettingsComponent::instance();
  const QString bundle = settings->autodetectCertBundle() ? settings->detectCertBundlePath() : QString();
  return sslConfigurationFor(ignoreCertificateErrors(), bundle);
}

QString SystemComponent::serverBaseUrl(const QString& url)
{
  const QUrl address(url, QUrl::TolerantMode);
  const QString path = address.path(QUrl::FullyDecoded);
  // The last /web marks the start of the web client. In /media/web/index.html it is found at 6, so
  // the first 6 characters, /media, are kept. Without a match the whole path is dropped. The
  // search uses a lower-case copy, while the cut is made in the original to keep its case.
  const int web = path.toLower().lastIndexOf(QLatin1String("/web"));

  QString base = address.scheme() + QStringLiteral("://") + address.host(QUrl::FullyDecoded);
  const int port = address.port();
  const int defaultPort = address.scheme() == QLatin1String("https") ? 443
                          : address.scheme() == QLatin1String("http") ? 80
                                                                       : -1;
  // port() gives -1 when the address names none. https with 443 adds nothing, while https with
  // 8443 adds :8443.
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
    // The guard turns null once the reply is deleted, so a late timer touches no freed object. The
    // abort leaves no mark, and the check therefore treats a timeout as a failure and retries.
    if (guarded && !guarded->isFinished())
      guarded->abort();
  });
}

void SystemComponent::ignoreTlsErrors(QNetworkReply* reply)
{
  // ignoreSslErrors must be called while sslErrors is being emitted, so this has to stay a direct
  // call. With the reply as context, the connection ends with it.
  connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
}

// The resolve request (HEAD) and the connectivity request (GET) share their form.
QNetworkReply* SystemComponent::sendCheckRequest(const QUrl& url, bool get)
{
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());
  if (get)
    request.setRawHeader("Cache-Control", "no-cache");
  // Redirects are followed except from https to http, and url() of the finished reply then holds
  // the final address, which resolveUrl passes on.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setSslConfiguration(sslConfiguration());

  QNetworkReply* reply = get ? networkManager->get(request) : networkManager->head(request);
  setReplyTimeout(reply, requestTimeoutMs);
  if (ignoreCertificateErrors())
    ignoreTlsErrors(reply);
  return reply;
}

void SystemComponent::resolveUrl(const QString& url, const std::function<void(const QString&)>& callback)
{
  // One resolve runs at a time. The callback of the one dropped here is not called.
  abandon(resolveReply);

  QNetworkReply* reply = sendCheckRequest(QUrl(url, QUrl::TolerantMode), false);
  resolveReply = reply;

  connect(reply, &QNetworkReply::finished, this, [this, reply, callback] {
    reply->deleteLater();
    if (resolveReply == reply)
      resolveReply.clear();
    if (wasAbandoned(reply))
      return;
    // An error is logged but does not stop the check: a server that rejects HEAD may still answer
    // the GET, whose result decides.
    if (reply->error() != QNetworkReply::NoError)
      qWarning() << "resolveUrl: error:" << reply->errorString();
    callback(reply->url().toString());
  });
}

void SystemComponent::checkServerConnectivity(const QString& url)
{
  retryTimer->stop();
  abandon(connectivityReply);
  // Kept for the retry, which starts again from the address first given and so follows its
  // redirects anew.
  pendingUrl = url;

  resolveUrl(url, [this, url](const QString& resolvedUrl) {
    QNetworkReply* reply =
      sendCheckRequest(QUrl(serverBaseUrl(resolvedUrl) + QStringLiteral("/System/Info/Public")), true);
    // From here on a new check or a cancel has this GET to drop; until now it was the resolve
    // reply.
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

  const bool failed = reply->error() != QNetworkReply::NoError;
  if (failed || !isValidPublicInfo(reply->readAll()))
  {
    if (failed)
      qWarning() << "checkServerConnectivity: error:" << reply->errorString();
    else
      qWarning() << "checkServerConnectivity: invalid response";
    // Armed before the signal goes out, so a receiver that cancels or starts another check stops
    // this timer. Armed afterwards, it would revive a check already called off.
    retryTimer->start(retryIntervalMs);
    // The page shows the failure while the check goes on retrying; a later success still follows.
    emit serverConnectivityResult(url, false, resolvedUrl);
    return;
  }
  retryTimer->stop();
  pendingUrl.clear();
  // The page goes on to where the check ended; that server's pages are the configured server's.
  trustedOrigins.addResolved(resolvedUrl);
  // Sent after the origin is recorded, so a page opened in answer is already found trusted by
  // isTrustedPageUrl.
  emit serverConnectivityResult(url, true, resolvedUrl);
}

void SystemComponent::retryConnectivityCheck()
{
  qInfo() << "Retrying connectivity check for" << pendingUrl;
  // The parameter then refers to pendingUrl itself, so checkServerConnectivity must not clear that
  // member before using the address.
  checkServerConnectivity(pendingUrl);
}

void SystemComponent::cancelServerConnectivity()
{
  // A check may be waiting for its retry, resolving or asking the server, so all three are
  // stopped. The page gets no result for a cancelled check.
  retryTimer->stop();
  abandon(resolveReply);
  abandon(connectivityReply);
  pendingUrl.clear();
}

void SystemComponent::fetchPageForCSPWorkaround(const QString& url)
{
  qDebug() << "fetchPageForCSPWorkaround:" << url;

  // Any page may ask, and the answer hands it the text: only web addresses, never the user's files or
  // the program's resources.
  const QUrl address(url, QUrl::TolerantMode);
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
  {
    qWarning() << "fetchPageForCSPWorkaround: refusing address with scheme" << scheme << ":" << url;
    return;
  }

  QNetworkRequest request(address);
  request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());
  request.setRawHeader("Cache-Control", "no-cache");
  const bool ignoreErrors = ignoreCertificateErrors();
  if (ignoreErrors)
  {
    qDebug() << "fetchPageForCSPWorkaround: ignoring SSL errors";
    // The request hands out a copy of its configuration, so the change counts only once it is set
    // back.
    QSslConfiguration configuration = request.sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(configuration);
  }

  QNetworkReply* reply = networkManager->get(request);
  if (ignoreErrors)
  {
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
      qDebug() << "fetchPageForCSPWorkaround: ignoring SSL errors:" << errors;
      reply->ignoreSslErrors();
    });
  }

  connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
    reply->deleteLater();
    // As with a refused address, failure is only logged. pageContentReady follows success alone,
    // so a caller cannot wait for it without a limit.
    if (reply->error() != QNetworkReply::NoError)
    {
      qCritical() << "fetchPageForCSPWorkaround: fetch failed:" << reply->errorString();
      return;
    }
    const QString html = QString::fromUtf8(reply->readAll());
    const QString finalUrl = reply->url().toString();
    bool hadCSP = false;
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs())
    {
      // HTTP header names ignore case, so they are compared in lower case. A report-only policy
      // also sets the flag.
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

bool SystemComponent::isTrustedPageUrl(const QString& url)
{
  SettingsComponent* settings = SettingsComponent::instance();
  QStringList configured;
  const QString startUrl = settings->value(QStringLiteral("path"), QStringLiteral("startupurl_desktop")).toString();
  // "bundled" is a keyword, not an address. Passed on, it would be read as an http host of that
  // name, and that host would be trusted.
  if (startUrl != QLatin1String("bundled"))
    configured << startUrl;
  configured << settings->value(QStringLiteral("main"), QStringLiteral("userWebClient")).toString();
  return trustedOrigins.isTrusted(QUrl(url, QUrl::TolerantMode), configured, settings->getExtensionPath());
}
