#include <QBuffer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base/localsocket/LocalJsonClient.h"
#include "base/localsocket/LocalJsonServer.h"
#include "base/localsocket/UniqueApplication.h"
#include "base/paths/AppPaths.h"
#include "base/app/FatalException.h"
#include "support/RuntimeFolder.h"

namespace
{
QString uniqueChannel(const char* name)
{
  return RuntimeFolder::channel(QLatin1String(name));
}

// A raw socket that writes bytes exactly as given, to shape how lines arrive.
struct RawPeer
{
  explicit RawPeer(const QString& channel)
  {
    socket.connectToServer(AppPaths::localSocketName(channel));
    connected = socket.waitForConnected(2000);
  }
  void write(const QByteArray& bytes)
  {
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
  }
  QLocalSocket socket;
  bool connected = false;
};
}

class TestLocalJsonSocket : public QObject
{
  Q_OBJECT

private:
  RuntimeFolder m_runtime;

private Q_SLOTS:
  void initTestCase() { QVERIFY(m_runtime.isValid()); }

  void socketNameCarriesProfileAndChannel()
  {
    // No active profile in this process: the profile part reads "default".
    QCOMPARE(AppPaths::localSocketName("input"), m_runtime.path() + QStringLiteral("/marlowen-desktop.default.input"));
  }

  void clientMessageRoundTrip()
  {
    const QString channel = uniqueChannel("roundtrip");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy connected(&server, &LocalJsonServer::clientConnected);
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);

    LocalJsonClient client(channel);
    QSignalSpy answered(&client, &LocalJsonClient::messageReceived);
    client.connectToServer();
    QVERIFY(client.waitForConnected(2000));
    QVERIFY(client.sendMessage({{"command", "appStart"}, {"n", 3}}));
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toMap().value("command").toString(), QStringLiteral("appStart"));
    QCOMPARE(received.at(0).at(0).toMap().value("n").toInt(), 3);

    // The server answers a client on the socket it was handed.
    QCOMPARE(connected.size(), 1);
    auto* peer = connected.at(0).at(0).value<QLocalSocket*>();
    QVERIFY(LocalJsonServer::sendMessage({{"hello", "client"}}, peer));
    QTRY_COMPARE(answered.size(), 1);
    QCOMPARE(answered.at(0).at(0).toMap().value("hello").toString(), QStringLiteral("client"));
  }

  void framing_data()
  {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<int>>("emittedAfterChunk");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("warnings");

    QTest::newRow("two lines in one read")
      << QList<QByteArray>{"{\"v\":\"a\"}\r\n{\"v\":\"b\"}\r\n"} << QList<int>{2} << QStringList{"a", "b"} << 0;
    QTest::newRow("one message split over two reads")
      << QList<QByteArray>{"{\"v\":", "\"whole\"}\r\n"} << QList<int>{0, 1} << QStringList{"whole"} << 0;
    QTest::newRow("bad lines are dropped, later lines still handled")
      << QList<QByteArray>{"\r\nnot json\r\n{\"v\":1}{\"v\":2}\r\n{\"v\":\"ok\"}\r\n"} << QList<int>{1}
      << QStringList{"ok"} << 3;
    QTest::newRow("an array is read but yields an empty message")
      << QList<QByteArray>{"[1,2]\r\n"} << QList<int>{1} << QStringList{""} << 0;
    QTest::newRow("bare line feed ends a line too")
      << QList<QByteArray>{"{\"v\":\"lf\"}\n"} << QList<int>{1} << QStringList{"lf"} << 0;
  }

  void framing()
  {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, emittedAfterChunk);
    QFETCH(QStringList, values);
    QFETCH(int, warnings);

    const QString channel = uniqueChannel(QTest::currentDataTag());
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);
    RawPeer peer(channel);
    QVERIFY(peer.connected);

    for (int i = 0; i < warnings; ++i)
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to parse message from client: "));
    for (int i = 0; i < chunks.size(); ++i)
    {
      peer.write(chunks.at(i));
      if (emittedAfterChunk.at(i) > 0)
        QTRY_COMPARE(received.size(), emittedAfterChunk.at(i));
      else
      {
        QTest::qWait(200); // nothing may arrive for an unfinished line
        QCOMPARE(received.size(), 0);
      }
    }
    QStringList got;
    for (const QList<QVariant>& args : std::as_const(received))
      got << args.at(0).toMap().value("v").toString();
    QCOMPARE(got, values);
  }

  void emptyMessageIsNotSent()
  {
    QByteArray sink;
    QBuffer buffer(&sink);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(!LocalJsonServer::sendMessage({}, &buffer));
    QVERIFY(sink.isEmpty());
    QVERIFY(LocalJsonServer::sendMessage({{"a", 1}}, &buffer));
    QCOMPARE(sink, QByteArray("{\"a\":1}\r\n"));
  }

  void staleSocketIsReplaced()
  {
    // A crashed instance leaves its socket file behind with nobody listening; the next one takes it over.
    const QString channel = uniqueChannel("stale");
    const QString name = AppPaths::localSocketName(channel);
    QString path;
    {
      QLocalServer crashed;
      QVERIFY(crashed.listen(name));
      path = crashed.fullServerName();
      // Closing a server removes its file; move it aside first so that it survives, as after a crash.
      QVERIFY(QFile::rename(path, path + ".keep"));
    }
    QVERIFY(QFile::rename(path + ".keep", path));

    LocalJsonServer server(channel);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Listening to socket: "));
    QVERIFY(server.listen());
    LocalJsonClient client(channel);
    client.connectToServer();
    QVERIFY(client.waitForConnected(2000));
  }

  void singleInstance()
  {
    const QString channel = uniqueChannel("singleton");
    UniqueApplication first(nullptr, channel);
    QVERIFY(first.claimSingleInstance());
    QSignalSpy raised(&first, &UniqueApplication::otherApplicationStarted);

    UniqueApplication second(nullptr, channel);
    QVERIFY(!second.claimSingleInstance());
    QTRY_COMPARE(raised.size(), 1);

    // Another channel (another profile) is a separate world.
    UniqueApplication other(nullptr, uniqueChannel("other-profile"));
    QVERIFY(other.claimSingleInstance());
  }

  void onlyExactAppStartRaises_data()
  {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("raises");
    QTest::newRow("appStart") << QByteArray("{\"command\":\"appStart\"}\r\n") << true;
    QTest::newRow("other case") << QByteArray("{\"command\":\"appstart\"}\r\n") << false;
    QTest::newRow("number") << QByteArray("{\"command\":5}\r\n") << false;
    QTest::newRow("no object") << QByteArray("[\"appStart\"]\r\n") << false;
    QTest::newRow("other key") << QByteArray("{\"cmd\":\"appStart\"}\r\n") << false;
  }

  void onlyExactAppStartRaises()
  {
    QFETCH(QByteArray, line);
    QFETCH(bool, raises);
    const QString channel = uniqueChannel(QTest::currentDataTag());
    UniqueApplication guard(nullptr, channel);
    QVERIFY(guard.claimSingleInstance());
    QSignalSpy raised(&guard, &UniqueApplication::otherApplicationStarted);
    RawPeer peer(channel);
    QVERIFY(peer.connected);
    // A valid message after the probe proves the probe was processed first.
    peer.write(line + "{\"command\":\"appStart\"}\r\n");
    QTRY_VERIFY(raised.size() >= 1);
    QTest::qWait(50);
    QCOMPARE(raised.size(), raises ? 2 : 1);
  }

  void listenFailureIsFatal()
  {
    // A socket name whose folder does not exist cannot be listened on.
    UniqueApplication guard(nullptr, QStringLiteral("no/such/folder"));
    try
    {
      guard.claimSingleInstance();
      QFAIL("no exception");
    }
    catch (const FatalException& error)
    {
      QVERIFY2(error.message.startsWith("Failed to listen to uniqueApp socket: "), qPrintable(error.message));
    }
  }
};

QTEST_MAIN(TestLocalJsonSocket)
#include "tst_localjsonsocket.moc"
