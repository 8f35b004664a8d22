#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>
#include <memory>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "input/InputComponent.h"
#include "settings/SettingsFixture.h"
#include "support/DemoServer.h"
#include "support/HttpTestServer.h"
#include "components/system/SystemComponent.h"

namespace
{
constexpr int retryIntervalMs = 300;
// Longer than any answer these tests wait for; the hanging-server test shortens it.
constexpr int requestTimeoutMs = 30000;
constexpr int shortRequestTimeoutMs = 400;
// What the demo server may have sent of an endless body by the time the client leaves it: the limit, the
// reply's read-ahead and what the sockets of both ends hold.
constexpr qint64 maxSentPastTheLimit = 24 * 1024 * 1024;

// Counts the log messages of one type whose text starts with a prefix, while it lives; several may
// count at once.
class MessageCounter
{
public:
  MessageCounter(QtMsgType type, const QString& prefix) : m_type(type), m_prefix(prefix)
  {
    if (counters().isEmpty())
      previous() = qInstallMessageHandler(handler);
    counters().append(this);
  }
  ~MessageCounter()
  {
    counters().removeOne(this);
    if (counters().isEmpty())
      qInstallMessageHandler(previous());
  }
  int count() const { return m_count; }

private:
  static QList<MessageCounter*>& counters()
  {
    static QList<MessageCounter*> list;
    return list;
  }
  static QtMessageHandler& previous()
  {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
  {
    for (MessageCounter* counter : counters())
      if (type == counter->m_type && message.startsWith(counter->m_prefix))
        ++counter->m_count;
    previous()(type, context, message);
  }

  QtMsgType m_type;
  QString m_prefix;
  int m_count = 0;
};

QJsonArray requestsWith(const QJsonArray& requests, const QString& method, const QString& pathPart)
{
  QJsonArray matching;
  for (const QJsonValue& request : requests)
    if (request[QLatin1String("method")].toString() == method &&
        request[QLatin1String("path")].toString().contains(pathPart))
      matching.append(request);
  return matching;
}
}

class TestServerConnectivity : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  std::unique_ptr<DemoServer> m_server;
  SystemComponent* m_system = nullptr;

  // Once a reply is given up at its limit, the transfer ends: the client leaves the demo server's endless
  // body soon after, instead of the rest being read and thrown away in the background.
  void verifyEndlessTransferEnded(const QString& path)
  {
    QJsonObject entry;
    const auto left = [&] {
      const QJsonArray gets = requestsWith(m_server->requests(), "GET", path);
      entry = gets.isEmpty() ? QJsonObject() : gets.last().toObject();
      return entry.value(QLatin1String("clientLeft")).toBool();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(left(), QJsonDocument(entry).toJson(QJsonDocument::Compact), 10000);
    const qint64 sent = qint64(entry.value(QLatin1String("bodyBytes")).toDouble());
    QVERIFY2(sent < maxSentPastTheLimit, QByteArray::number(sent));
  }

  void setIgnoreSslErrors(bool ignore)
  {
    SettingsComponent::instance()->storeValue(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors"), ignore);
  }

private Q_SLOTS:
  void initTestCase()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    QVERIFY(SettingsComponent::instance()->initialize());
    QVERIFY(InputComponent::instance()->initialize());
    m_system = SystemComponent::instance();
    QVERIFY(m_system->initialize());
    // The retries are what is tested, not their 5 s pause.
    m_system->setRetryInterval(retryIntervalMs);
    m_server = std::make_unique<DemoServer>(true);
    QVERIFY2(m_server->isValid(), "the demo server did not start (node on PATH?)");
  }

  void init()
  {
    setIgnoreSslErrors(false);
    // The demo server is the user's server: the page fetch reads only its pages.
    SettingsComponent::instance()->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), m_server->url());
    m_server->clearRequests();
  }

  void cleanup()
  {
    m_system->cancelServerConnectivity();
    m_system->setRequestTimeout(requestTimeoutMs);
  }

  void cleanupTestCase() { m_server.reset(); }

  void baseAddress_data()
  {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("base");
    QTest::newRow("sub-path before web") << "http://host/jf/web/index.html"
                                         << "http://host/jf";
    QTest::newRow("web at the root") << "http://host/web/"
                                     << "http://host";
    QTest::newRow("capital Web") << "http://host/Web/index.html"
                                 << "http://host";
    QTest::newRow("last web counts") << "http://host/web/a/web/b"
                                     << "http://host/web/a";
    QTest::newRow("no web in the path") << "http://host/other/page"
                                        << "http://host";
    QTest::newRow("http default port dropped") << "http://host:80/web/"
                                               << "http://host";
    QTest::newRow("https default port dropped") << "https://host:443/web/"
                                                << "https://host";
    QTest::newRow("https on 80 keeps the port") << "https://host:80/web/"
                                                << "https://host:80";
    QTest::newRow("other port kept") << "http://127.0.0.1:8321/web/index.html"
                                     << "http://127.0.0.1:8321";
    QTest::newRow("encoded path decoded") << "http://host/a%20b/web/"
                                          << "http://host/a b";
  }

  void baseAddress()
  {
    QFETCH(QString, url);
    QFETCH(QString, base);
    QCOMPARE(SystemComponent::serverBaseUrl(url), base);
  }

  void serverAnswersWithResult()
  {
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    const QString url = m_server->url() + QStringLiteral("/web/index.html");
    m_system->checkServerConnectivity(url);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(1).toBool(), true);
    QCOMPARE(results.at(0).at(2).toString(), url);

    // The resolve request and the check, each with the program's user agent.
    const QJsonArray requests = m_server->requests();
    const QJsonArray heads = requestsWith(requests, "HEAD", "/web/index.html");
    const QJsonArray gets = requestsWith(requests, "GET", "/System/Info/Public");
    QCOMPARE(heads.size(), 1);
    QCOMPARE(gets.size(), 1);
    for (const QJsonValue& request : {heads.at(0), gets.at(0)})
      QCOMPARE(request["headers"]["user-agent"].toString(), m_system->getUserAgent());
    QCOMPARE(gets.at(0)["headers"]["cache-control"].toString(), QStringLiteral("no-cache"));
  }

  void redirectToHttpsResolvesToTheHttpsBase()
  {
    setIgnoreSslErrors(true);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    const QString url = m_server->url() + QStringLiteral("/to-https/web/index.html");
    m_system->checkServerConnectivity(url);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(2).toString(), m_server->httpsUrl() + QStringLiteral("/web/index.html"));
    const QJsonArray gets = requestsWith(m_server->requests(), "GET", "/System/Info/Public");
    QCOMPARE(gets.size(), 1);
    QCOMPARE(gets.at(0)["scheme"].toString(), QStringLiteral("https"));
  }

  void onlyTheSavedServersCheckExtendsTrust()
  {
    // A server of its own: no other test has checked its addresses.
    DemoServer server(true);
    QVERIFY(server.isValid());
    setIgnoreSslErrors(true);
    SettingsComponent* settings = SettingsComponent::instance();
    const QString page = server.httpsUrl() + QStringLiteral("/web/index.html");
    const QString address = server.url() + QStringLiteral("/to-https/web/index.html");
    QSignalSpy changed(m_system, &SystemComponent::nativeShellScriptChanged);
    const auto check = [this](const QString& url) {
      QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
      m_system->checkServerConnectivity(url);
      return results.wait(10000) && results.at(0).at(1).toBool();
    };

    // A check any page may run, of an address nobody saved: where it ended stays untrusted.
    QVERIFY(check(address));
    QVERIFY(!m_system->isTrustedPageUrl(page));
    QVERIFY(!m_system->isTrustedPageUrl(server.url() + QStringLiteral("/web/index.html")));
    QVERIFY(!m_system->getNativeShellScript().contains(QUrl(server.httpsUrl()).authority()));

    // Saved, as the server-selection page saves it: the address and where its check ended are trusted,
    // and the injected script learns both.
    changed.clear();
    settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), address);
    QVERIFY(m_system->isTrustedPageUrl(page));
    QVERIFY(m_system->isTrustedPageUrl(server.url() + QStringLiteral("/web/index.html")));
    QVERIFY(!changed.isEmpty());
    QVERIFY(m_system->getNativeShellScript().contains(QUrl(server.httpsUrl()).authority()));

    // Another server saved, or a reset: the old one's addresses are no longer trusted.
    settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), m_server->url());
    QVERIFY(!m_system->isTrustedPageUrl(page));
    settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), QString());
    QVERIFY(!m_system->isTrustedPageUrl(server.url() + QStringLiteral("/web/index.html")));

    // A start with the server already saved (the last check was another's): its check trusts where it
    // ends at once.
    QVERIFY(check(m_server->url() + QStringLiteral("/web/index.html")));
    settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), address);
    QVERIFY(!m_system->isTrustedPageUrl(page));
    QVERIFY(check(address));
    QVERIFY(m_system->isTrustedPageUrl(page));
    // A later check of something else, as a server page may run, takes nothing away and adds nothing.
    QVERIFY(check(m_server->httpsUrl() + QStringLiteral("/web/index.html")));
    QVERIFY(m_system->isTrustedPageUrl(page));
    QVERIFY(!m_system->isTrustedPageUrl(m_server->httpsUrl() + QStringLiteral("/web/index.html")));
  }

  void oversizedServerInformationFails_data()
  {
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a body that never ends") << "/endless";
    QTest::newRow("valid, but past the limit") << "/big/70000";
  }

  void oversizedServerInformationFails()
  {
    QFETCH(QString, prefix);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter tooLarge(QtWarningMsg,
                            QStringLiteral("checkServerConnectivity: the answer is larger than 65536 bytes"));
    const QString url = m_server->url() + prefix + QStringLiteral("/web/index.html");
    // The size must end it, not the time limit, however slow the machine.
    m_system->setRequestTimeout(120000);
    m_system->checkServerConnectivity(url);
    QVERIFY(results.wait(120000));
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(1).toBool(), false);
    QCOMPARE(tooLarge.count(), 1);
    if (prefix == QLatin1String("/endless"))
      verifyEndlessTransferEnded(QStringLiteral("/endless/System/Info/Public"));
  }

  void serverInformationWithinTheLimitPasses()
  {
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    m_system->checkServerConnectivity(m_server->url() + QStringLiteral("/big/60000/web/index.html"));
    QVERIFY(results.wait(10000));
    QCOMPARE(results.at(0).at(1).toBool(), true);
  }

  void invalidAnswerIsRetried_data()
  {
    QTest::addColumn<QString>("variant");
    QTest::newRow("empty Id") << "empty-id";
    QTest::newRow("Id a number") << "number-id";
    QTest::newRow("no Id") << "no-id";
    QTest::newRow("array") << "array";
    QTest::newRow("not JSON") << "not-json";
  }

  void invalidAnswerIsRetried()
  {
    QFETCH(QString, variant);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter invalid(QtWarningMsg, QStringLiteral("checkServerConnectivity: invalid response"));
    const QString prefix = QStringLiteral("/bad-info/") + variant;
    m_system->checkServerConnectivity(m_server->url() + prefix + QStringLiteral("/web/index.html"));

    QTRY_COMPARE_WITH_TIMEOUT(invalid.count(), 1, 10000);
    // The next attempt starts again with the resolve request.
    QTRY_COMPARE_WITH_TIMEOUT(requestsWith(m_server->requests(), "HEAD", prefix + "/web/index.html").size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(invalid.count(), 2, 10000);
    // Each failed attempt is reported as one, for the page to show.
    QVERIFY(results.count() >= 2);
    for (const QList<QVariant>& result : std::as_const(results))
      QCOMPARE(result.at(1).toBool(), false);
  }

  // The page and the log learn why a check failed; a certificate the system does not trust is named, with
  // what the user can do about it.
  void failureSaysWhy_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("untrusted certificate")
      << "/web/index.html" << true << "certificate"
      << "The server's certificate is not trusted (SSL handshake failed: The issuer certificate of a locally "
         "looked up certificate could not be found). Make this computer trust the server's certificate, or start "
         "the program with --ignore-certificate-errors to connect anyway.";
    QTest::newRow("not a media server's answer") << "/bad-info/array/web/index.html" << false << "answer"
                                                 << "The address answered, but not as a media server.";
  }

  void failureSaysWhy()
  {
    QFETCH(QString, path);
    QFETCH(bool, https);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QStringList order;
    // The connections go with the function, however it ends.
    QObject receiver;
    connect(m_system, &SystemComponent::serverConnectivityFailed, &receiver,
            [&order](const QString& url, const QString& failedKind, const QString& why) {
              order << QStringLiteral("failed %1 %2 %3").arg(url, failedKind, why);
            });
    connect(
      m_system, &SystemComponent::serverConnectivityResult, &receiver,
      [&order](const QString& url, bool success) { order << QStringLiteral("result %1 %2").arg(url).arg(success); });
    MessageCounter named(QtWarningMsg, QStringLiteral("checkServerConnectivity: ") + reason);
    const QString url = (https ? m_server->httpsUrl() : m_server->url()) + path;
    m_system->checkServerConnectivity(url);
    QTRY_VERIFY_WITH_TIMEOUT(order.size() >= 2, 10000);
    // The reason comes just before the result it belongs to.
    QCOMPARE(order.mid(0, 2), (QStringList{QStringLiteral("failed %1 %2 %3").arg(url, kind, reason),
                                           QStringLiteral("result %1 0").arg(url)}));
    // Only a certificate is worth a log line of its own; the others have theirs already.
    QCOMPARE(named.count(), kind == QLatin1String("certificate") ? 1 : 0);
  }

  // A server let through while certificate errors were ignored is checked again once they are not: the
  // connection opened then is not reused.
  void certificatePolicyTakesEffectAtOnce()
  {
    const QString url = m_server->httpsUrl() + QStringLiteral("/web/index.html");
    const auto check = [this, &url](QString* failedKind) {
      QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
      QSignalSpy failures(m_system, &SystemComponent::serverConnectivityFailed);
      m_system->checkServerConnectivity(url);
      if (!results.wait(10000))
        return false;
      *failedKind = failures.isEmpty() ? QString() : failures.at(0).at(1).toString();
      m_system->cancelServerConnectivity();
      return results.at(0).at(1).toBool();
    };
    QString kind;
    setIgnoreSslErrors(true);
    QVERIFY(check(&kind));
    setIgnoreSslErrors(false);
    QVERIFY(!check(&kind));
    QCOMPARE(kind, QStringLiteral("certificate"));
    setIgnoreSslErrors(true);
    QVERIFY(check(&kind));
  }

  // A request still under way when the policy changes is not stalled by the connections being dropped.
  void policyChangeLeavesARequestUnderWay()
  {
    setIgnoreSslErrors(false);
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    m_system->fetchPageForCSPWorkaround(m_server->url() + QStringLiteral("/pages/plain.html"));
    QVERIFY(ready.wait(10000));
    const QString slow = QStringLiteral("/slow/1500/pages/plain.html");
    m_system->fetchPageForCSPWorkaround(m_server->url() + slow);
    QTRY_COMPARE(requestsWith(m_server->requests(), "GET", slow).size(), 1);
    setIgnoreSslErrors(true);
    m_system->checkServerConnectivity(m_server->url() + QStringLiteral("/web/index.html"));
    QVERIFY(results.wait(10000));
    QVERIFY(results.at(0).at(1).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
  }

  void unreachableServerSaysSo()
  {
    QSignalSpy failures(m_system, &SystemComponent::serverConnectivityFailed);
    m_system->checkServerConnectivity(QStringLiteral("http://127.0.0.1:1/web/index.html"));
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 10000);
    QCOMPARE(failures.at(0).at(1).toString(), QStringLiteral("network"));
    QCOMPARE(failures.at(0).at(2).toString(), QStringLiteral("Connection refused"));
  }

  void secondCheckReplacesTheFirst()
  {
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter warnings(QtWarningMsg, QString());
    const QString slow = m_server->url() + QStringLiteral("/slow/1500/web/index.html");
    const QString fast = m_server->url() + QStringLiteral("/web/index.html");
    m_system->checkServerConnectivity(slow);
    m_system->checkServerConnectivity(fast);
    QVERIFY(results.wait(10000));
    // Longer than the first check's server takes: its answer, had it been kept, would have come by now.
    QTest::qWait(3000);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toString(), fast);
    QCOMPARE(warnings.count(), 0);
  }

  void cancelDuringTheWaitSendsNothingMore()
  {
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter failed(QtWarningMsg, QStringLiteral("checkServerConnectivity: error:"));
    m_system->checkServerConnectivity(m_server->url() + QStringLiteral("/fail/503/web/index.html"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    m_system->cancelServerConnectivity();
    m_server->clearRequests();
    const int reported = results.count();
    // Several retry intervals: a retry left running would have asked by now.
    QTest::qWait(5 * retryIntervalMs);
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(results.count(), reported);
  }

  void unreachableServerKeepsRetrying_data()
  {
    QTest::addColumn<QString>("url");
    // Port 1 on the loopback: nothing listens, the connection is refused at once.
    QTest::newRow("nothing listening") << "http://127.0.0.1:1/web/index.html";
  }

  void unreachableServerKeepsRetrying()
  {
    QFETCH(QString, url);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter failed(QtWarningMsg, QStringLiteral("checkServerConnectivity: error:"));
    MessageCounter retries(QtInfoMsg, QStringLiteral("Retrying connectivity check for"));
    m_system->checkServerConnectivity(url);
    QTRY_COMPARE_WITH_TIMEOUT(retries.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 10000);
    QVERIFY(!results.isEmpty());
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(1).toBool(), false);
  }

  // Only http and https addresses are checked: anything else fails at once, opens nothing and is not
  // retried. A local folder laid out like a server would pass the check, a FIFO would block the GUI
  // thread in open() at every attempt.
  void otherAddressesFailAtOnce_data()
  {
    QTest::addColumn<QString>("url");
    QTest::newRow("a local folder laid out like a server") << "file://%1/server/web/index.html";
    QTest::newRow("a FIFO") << "file://%1/fifo";
    QTest::newRow("a FIFO, upper-case scheme") << "FILE://%1/fifo";
    QTest::newRow("a bare path") << "%1/server/web/index.html";
    QTest::newRow("a resource") << "qrc:/settings/settings_description.json";
    QTest::newRow("data") << "data:application/json,{\"Id\":\"x\"}";
    QTest::newRow("ftp") << "ftp://127.0.0.1:1/web/index.html";
    QTest::newRow("http without a host") << "http:///web/index.html";
    QTest::newRow("not an address") << "http://:::: no address";
    QTest::newRow("empty") << "";
  }

  void otherAddressesFailAtOnce()
  {
    QFETCH(QString, url);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("server/web"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("server/System/Info"))));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("server/web/index.html")), "<html></html>"));
    QVERIFY(writeAll(dir.filePath(QStringLiteral("server/System/Info/Public")), "{\"Id\":\"local\"}"));
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    url.replace(QStringLiteral("%1"), dir.path());

    // A reader of the FIFO, even one blocked in open(), lets a writer open it without waiting (and
    // releases that reader, so that a failing run goes on).
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    std::thread writer([&] {
      while (!stop)
      {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
        {
          opened = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter retries(QtInfoMsg, QStringLiteral("Retrying connectivity check for"));
    m_system->checkServerConnectivity(url);
    const int atOnce = int(results.count());
    // Longer than a check of a local file takes, and than several retry intervals.
    QTest::qWait(5 * retryIntervalMs);
    stop = true;
    writer.join();

    QVERIFY2(!opened, "the check opened the FIFO");
    for (const QList<QVariant>& result : std::as_const(results))
      QCOMPARE(result.at(1).toBool(), false);
    QCOMPARE(atOnce, 1);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(2).toString(), QString());
    QCOMPARE(retries.count(), 0);
  }

  // Where a failed check was led (a sign-in page, an address with a token in it) is not the page's to
  // know: the failure carries no resolved address.
  void failedCheckHandsNoRedirectTarget()
  {
    HttpTestServer server([](const HttpTestServer::Request& request) {
      HttpTestServer::Response response;
      if (request.url.path() == QLatin1String("/web/index.html"))
      {
        response.status = 302;
        response.headers << qMakePair(QByteArray("Location"),
                                      QByteArray("/signin/web/index.html?api_key=0123456789abcdef0123456789abcdef"));
      }
      else if (request.url.path() == QLatin1String("/signin/System/Info/Public"))
      {
        response.status = 503;
      }
      return response;
    });
    QVERIFY(server.isListening());
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    const QString url = server.baseUrl().toString() + QStringLiteral("/web/index.html");
    m_system->checkServerConnectivity(url);
    QVERIFY(results.wait(10000));
    // The check did follow the redirect and asked there.
    QCOMPARE(server.requestCount(QStringLiteral("/signin/System/Info/Public")), 1);
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(1).toBool(), false);
    QCOMPARE(results.at(0).at(2).toString(), QString());
  }

  void hangingServerFailsAtTheTimeLimit_data()
  {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("limitsPassed");
    // The resolve request hangs, then the information request at the same server does too.
    QTest::newRow("nothing answers") << "/hang" << 2;
    QTest::newRow("only the information hangs") << "/hang-info" << 1;
  }

  void hangingServerFailsAtTheTimeLimit()
  {
    QFETCH(QString, prefix);
    QFETCH(int, limitsPassed);
    m_system->setRequestTimeout(shortRequestTimeoutMs);
    QSignalSpy results(m_system, &SystemComponent::serverConnectivityResult);
    MessageCounter failed(QtWarningMsg, QStringLiteral("checkServerConnectivity: error:"));
    MessageCounter retries(QtInfoMsg, QStringLiteral("Retrying connectivity check for"));
    const QString url = m_server->url() + prefix + QStringLiteral("/web/index.html");
    QElapsedTimer clock;
    clock.start();
    m_system->checkServerConnectivity(url);

    QVERIFY(results.wait(10000));
    // Not before every request that hung has had its full time (coarse timers may fire 5 % early).
    QVERIFY2(clock.elapsed() >= limitsPassed * shortRequestTimeoutMs * 95 / 100,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(results.at(0).at(0).toString(), url);
    QCOMPARE(results.at(0).at(1).toBool(), false);
    QCOMPARE(failed.count(), 1);
    // A time-out is a failed attempt like any other: the check goes on.
    QTRY_COMPARE_WITH_TIMEOUT(retries.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(requestsWith(m_server->requests(), "HEAD", prefix + "/web/index.html").size(), 2, 10000);
  }

  void replyTimeoutAbortsAHangingRequest()
  {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(m_server->url() + QStringLiteral("/hang/x"))));
    SystemComponent::setReplyTimeout(reply, 300);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
  }

  void pageFetchReportsCsp_data()
  {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("hadCsp");
    QTest::addColumn<QString>("headerName");
    QTest::addColumn<QString>("finalPath");
    QTest::newRow("no policy") << "/pages/plain.html" << false << QString() << "/pages/plain.html";
    QTest::newRow("policy") << "/csp/pages/plain.html" << true << "Content-Security-Policy"
                            << "/csp/pages/plain.html";
    QTest::newRow("report-only, mixed case")
      << "/csp-report-only/pages/plain.html" << true << "content-Security-Policy-Report-Only"
      << "/csp-report-only/pages/plain.html";
    QTest::newRow("after a redirect") << "/redirect/csp/pages/plain.html" << true << "Content-Security-Policy"
                                      << "/csp/pages/plain.html";
  }

  void pageFetchReportsCsp()
  {
    QFETCH(QString, path);
    QFETCH(bool, hadCsp);
    QFETCH(QString, headerName);
    QFETCH(QString, finalPath);

    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    const QString url = m_server->url() + path;
    if (hadCsp)
    {
      // The header's name as received and at most 100 characters of its (longer) value.
      QTest::ignoreMessage(QtInfoMsg,
                           QRegularExpression(QStringLiteral("^CSP header detected: \"%1\" = \"[^\"]{100}\"$")
                                                .arg(QRegularExpression::escape(headerName))));
      QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("CSP workaround: applying for \"%1\"").arg(url)));
    }
    m_system->fetchPageForCSPWorkaround(url);
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.count(), 1);
    QVERIFY(ready.at(0).at(0).toString().contains(QStringLiteral("<html")));
    QCOMPARE(ready.at(0).at(1).toString(), m_server->url() + finalPath);
    QCOMPARE(ready.at(0).at(2).toBool(), hadCsp);
    const QJsonArray gets = requestsWith(m_server->requests(), "GET", "/pages/plain.html");
    QVERIFY(!gets.isEmpty());
    QCOMPARE(gets.last()["headers"]["user-agent"].toString(), m_system->getUserAgent());
    QCOMPARE(gets.last()["headers"]["cache-control"].toString(), QStringLiteral("no-cache"));
  }

  void failedPageFetchLogsOnceAndReportsTheFailure_data()
  {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("url");
    QTest::newRow("a host that does not resolve") << "http://no-such-host.invalid"
                                                  << "http://no-such-host.invalid/page.html";
    QTest::newRow("an error status") << QString() << "/fail/503/pages/plain.html";
  }

  void failedPageFetchLogsOnceAndReportsTheFailure()
  {
    QFETCH(QString, saved);
    QFETCH(QString, url);
    if (!saved.isEmpty())
      SettingsComponent::instance()->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), saved);
    const QString address = url.startsWith('/') ? m_server->url() + url : url;
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QSignalSpy failures(m_system, &SystemComponent::pageFetchFailed);
    MessageCounter failed(QtCriticalMsg, QStringLiteral("fetchPageForCSPWorkaround: fetch failed:"));
    m_system->fetchPageForCSPWorkaround(address);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    QTest::qWait(500);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), address);
  }

  void pageFetchReadsOnlyTheServer_data()
  {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("unasked");
    // The same machine under another name is another origin, as is the server's https twin.
    QTest::newRow("another host name") << "http://localhost:%1/pages/plain.html"
                                       << "refusing an address outside the server:"
                                       << "http://localhost:%1";
    QTest::newRow("another port") << "%2/pages/plain.html"
                                  << "refusing an address outside the server:"
                                  << "%2";
    QTest::newRow("a redirect to another origin") << "%3/to-https/pages/plain.html"
                                                  << "refusing a redirect outside the server:"
                                                  << "%2";
  }

  void pageFetchReadsOnlyTheServer()
  {
    QFETCH(QString, url);
    QFETCH(QString, warning);
    QFETCH(QString, unasked);
    setIgnoreSslErrors(true);
    const auto fill = [this](const QString& text) {
      return QString(text)
        .replace("%1", QString::number(QUrl(m_server->url()).port()))
        .replace("%2", m_server->httpsUrl())
        .replace("%3", m_server->url());
    };
    const QString address = fill(url);
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QSignalSpy failures(m_system, &SystemComponent::pageFetchFailed);
    MessageCounter refused(QtWarningMsg, QStringLiteral("fetchPageForCSPWorkaround: ") + warning);
    m_system->fetchPageForCSPWorkaround(address);
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(failures.at(0).at(0).toString(), address);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failures.count(), 1);
    for (const QJsonValue& request : requestsWith(m_server->requests(), "GET", "/pages/plain.html"))
      QVERIFY2(request["scheme"].toString() + "://" + request["headers"]["host"].toString() != fill(unasked),
               "the other origin was asked for the page");
  }

  void oversizedPageFails_data()
  {
    QTest::addColumn<QString>("path");
    QTest::newRow("a body that never ends") << "/endless/pages/plain.html";
    QTest::newRow("past the limit") << "/big/4200000/pages/plain.html";
  }

  void oversizedPageFails()
  {
    QFETCH(QString, path);
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QSignalSpy failures(m_system, &SystemComponent::pageFetchFailed);
    MessageCounter tooLarge(QtWarningMsg,
                            QStringLiteral("fetchPageForCSPWorkaround: the page is larger than 4194304 bytes"));
    // The size must end it, not the time limit, however slow the machine (a sanitizer build under load
    // once took longer than the 30 s limit).
    m_system->setRequestTimeout(120000);
    m_system->fetchPageForCSPWorkaround(m_server->url() + path);
    QVERIFY(failures.wait(120000));
    QCOMPARE(tooLarge.count(), 1);
    QCOMPARE(ready.count(), 0);
    if (path.startsWith(QLatin1String("/endless/")))
      verifyEndlessTransferEnded(path);
  }

  void pageWithinTheLimitIsRead()
  {
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    m_system->fetchPageForCSPWorkaround(m_server->url() + QStringLiteral("/big/4000000/pages/plain.html"));
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.at(0).at(0).toString().size(), 4000000);
  }

  // A server that never answers the page fetch: it fails at the time limit, as a request of the check does.
  void hangingPageFetchFailsAtTheTimeLimit()
  {
    m_system->setRequestTimeout(shortRequestTimeoutMs);
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QSignalSpy failures(m_system, &SystemComponent::pageFetchFailed);
    MessageCounter failed(QtCriticalMsg, QStringLiteral("fetchPageForCSPWorkaround: fetch failed:"));
    const QString url = m_server->url() + QStringLiteral("/hang/pages/plain.html");
    m_system->fetchPageForCSPWorkaround(url);
    QVERIFY(failures.wait(10000));
    QCOMPARE(failures.at(0).at(0).toString(), url);
    QCOMPARE(failures.at(0).at(1).toString(), QStringLiteral("timed out"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(ready.count(), 0);
  }

  void pageFetchRefusesOtherSchemes_data()
  {
    QTest::addColumn<QString>("url");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("upper-case scheme") << "FILE:///etc/passwd";
    QTest::newRow("resource") << "qrc:/settings/settings_description.json";
    QTest::newRow("data") << "data:text/html,<p>x</p>";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("no scheme") << "/etc/passwd";
  }

  void pageFetchRefusesOtherSchemes()
  {
    QFETCH(QString, url);
    QSignalSpy ready(m_system, &SystemComponent::pageContentReady);
    QTest::ignoreMessage(
      QtWarningMsg, QRegularExpression(QStringLiteral("^fetchPageForCSPWorkaround: refusing address with scheme")));
    QSignalSpy failures(m_system, &SystemComponent::pageFetchFailed);
    m_system->fetchPageForCSPWorkaround(url);
    QTest::qWait(500);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(failures.count(), 1);
  }

  void tlsConfiguration()
  {
    // Ignoring certificate errors switches verification off.
    QCOMPARE(SystemComponent::sslConfigurationFor(true, m_server->caFile()).peerVerifyMode(), QSslSocket::VerifyNone);
    // A bundle replaces the trusted authorities; a missing or empty one keeps the defaults.
    const QSslConfiguration withBundle = SystemComponent::sslConfigurationFor(false, m_server->caFile());
    QCOMPARE(withBundle.caCertificates().size(), 1);
    const auto defaults = QSslConfiguration::defaultConfiguration().caCertificates();
    QCOMPARE(SystemComponent::sslConfigurationFor(false, m_profile->rootPath() + "/none.pem").caCertificates(),
             defaults);
    QCOMPARE(SystemComponent::sslConfigurationFor(false, QString()).caCertificates(), defaults);

    // With the bundle the demo server's certificate verifies; with the defaults it does not.
    const QUrl https(m_server->httpsUrl());
    for (const bool bundle : {true, false})
    {
      QSslSocket socket;
      socket.setSslConfiguration(bundle ? withBundle : QSslConfiguration::defaultConfiguration());
      socket.connectToHostEncrypted(https.host(), quint16(https.port()));
      const bool encrypted = socket.waitForEncrypted(10000);
      QCOMPARE(encrypted, bundle);
    }
  }
};

QTEST_MAIN(TestServerConnectivity)
#include "tst_serverconnectivity.moc"
