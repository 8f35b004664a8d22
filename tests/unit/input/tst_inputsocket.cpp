/*
 * Drives InputSocket through a real local socket: a client in the same thread writes JSON lines,
 * and the tests compare the receivedInput signals that come out. Client and server share one event
 * loop, so nothing moves between them unless a helper or a wait lets that loop run. Most tests use
 * the back-end and the spy that init() makes afresh for each test and data row. The last two drop
 * these, because a whole InputComponent then opens the same channel itself. Log messages are part
 * of what is checked: the expected ones are registered before the step that causes them.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "InputTestProfile.h"
#include "base/app/AppInfo.h"
#include "base/paths/AppPaths.h"
#include "base/logging/LogLine.h"
#include "input/InputComponent.h"
#include "input/InputKeyboard.h"
#include "input/InputSocket.h"
#include "base/localsocket/LocalJsonClient.h"
#include "settings/SettingsComponent.h"
#include "support/ClientWarnings.h"
#include "support/LogCapture.h"

namespace
{
// Gives a test its own component on the stack through a public constructor, so it ends with the
// test function.
class TestableInputComponent : public InputComponent
{
public:
  TestableInputComponent() = default;
};

// A remote-control program: a real client of the "input" channel, found the way the program names it.
class Remote
{
public:
  // The handler is attached before any connection is made, so the greeting cannot arrive unseen.
  // QObject::connect is written out because Remote has a connect() of its own. The lambda keeps a
  // pointer to this object, so a Remote has to stay where it was created.
  Remote()
  {
    QObject::connect(&m_socket, &LocalJsonClient::messageReceived,
                     [this](const QVariantMap& message) { m_messages << message; });
  }

  // True once the client side is connected. The server may accept the connection only later, when
  // the event loop runs, which is why tests wait for greeting() before they send anything.
  bool connect()
  {
    m_socket.connectToServer();
    return m_socket.waitForConnected(5000);
  }

  // True means that the bytes have left the client's buffer, not that the server has handled them.
  // Tests still have to wait for the resulting signal.
  bool write(const QByteArray& bytes)
  {
    if (m_socket.write(bytes) != bytes.size())
      return false;
    // The server runs in this thread: let the event loop serve both ends.
    return QTest::qWaitFor([this] { return m_socket.bytesToWrite() == 0; }, 10000);
  }

  // With the default source the keycode is itself the action. The compact format matters: the
  // server reads line by line, and indented JSON would spread one message over several lines.
  bool sendKey(const QString& keycode, const QString& source = QStringLiteral("direct"))
  {
    const QJsonObject message{{"client", "remote"}, {"source", source}, {"keycode", keycode}};
    return write(QJsonDocument(message).toJson(QJsonDocument::Compact) + "\r\n");
  }

  // The first message from the program.
  QVariantMap greeting()
  {
    // An empty map stands for a timeout, and callers test for it with isEmpty(). The message stays
    // in the list, so a second call returns the same greeting.
    if (!QTest::qWaitFor([this] { return !m_messages.isEmpty(); }, 5000))
      return {};
    return m_messages.first();
  }

  LocalJsonClient m_socket{QStringLiteral("input")};
  // Everything received since the connection, greeting included, in order of arrival.
  QList<QVariantMap> m_messages;
};

// Finds where the channel's socket lies on disk. A bare name is placed in the temporary folder, so
// "x" with the temporary folder /a gives /a/x, while an absolute name is used as it is. This
// relies on the TMPDIR that initTestCase() sets.
QString socketFilePath()
{
  const QString name = AppPaths::localSocketName(QStringLiteral("input"));
  return QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name);
}
}

class TestInputSocket : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void greetsEveryNewClient();
  void messages_data();
  void messages();
  void messageInPieces();
  void floodOfBadMessagesIsCounted();
  void endlessLineDoesNotStopOtherClients();
  void componentAttachesBothBackends();
  void socketThatCannotListenIsLeftOut();

private:
  // Turns the recorded signals into plain lists with the key state as a number, so they can be
  // compared with literals such as {"direct", "left", int(KeyPressed)}.
  QList<QVariantList> received() const
  {
    QList<QVariantList> list;
    for (const QList<QVariant>& args : *m_received)
      list.append({args.at(0), args.at(1), int(args.at(2).value<InputBase::InputkeyState>())});
    return list;
  }
  // Succeeds only for exactly this many keys. The first condition waits until there are enough,
  // then the comma expression runs the event loop for another 50 ms before the count is compared.
  // With count 1, a second key in that time makes the result false. After a timeout the extra wait
  // is skipped.
  bool waitForKeys(int count) const
  {
    // Waits a little longer when more than expected could still come, so an extra key shows.
    return QTest::qWaitFor([&] { return m_received->count() >= count; }, 5000) &&
           (QTest::qWait(50), m_received->count() == count);
  }

  std::unique_ptr<QTemporaryDir> m_socketDir;
  std::unique_ptr<InputTestProfile> m_profile;
  // Created in init() and deleted in cleanup(). A test that deletes it earlier has to set it to
  // null, so that cleanup() does not delete it twice.
  InputSocket* m_backend = nullptr;
  std::unique_ptr<QSignalSpy> m_received;
};

void TestInputSocket::initTestCase()
{
  // The channel's name depends only on the profile; a folder of this test's own keeps other test
  // programs' servers of the same name apart.
  m_socketDir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_socketDir->isValid());
  // Set before the profile, the settings and any socket exist, so that everything which derives a
  // path from these variables sees the test's folder.
  qputenv("TMPDIR", m_socketDir->path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", m_socketDir->path().toLocal8Bit());
  m_profile = std::make_unique<InputTestProfile>();
  QVERIFY(SettingsComponent::instance()->initialize());
}

void TestInputSocket::cleanupTestCase()
{
  // The profile goes first, while the folder that the environment variables point to still exists.
  m_profile.reset();
  m_socketDir.reset();
}

void TestInputSocket::init()
{
  // Every warning must be one the test expects, and each only once. Whether an endless line is
  // reported is the socket layer's matter, not this back-end's.
  if (qstrcmp(QTest::currentTestFunction(), "endlessLineDoesNotStopOtherClients") != 0 &&
      qstrcmp(QTest::currentTestFunction(), "floodOfBadMessagesIsCounted") != 0)
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
  // A new back-end for each data row, so no client or half-read line is carried over from the row
  // before.
  m_backend = new InputSocket;
  // This message must appear or the test fails, so it also confirms that the server really
  // listens.
  QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Listening to socket: ")));
  QVERIFY(m_backend->startBackend());
  QCOMPARE(QString::fromLatin1(m_backend->backendName()), QStringLiteral("socket"));
  // Attached before any client can connect, so the spy sees every key of the test.
  m_received = std::make_unique<QSignalSpy>(m_backend, &InputBase::receivedInput);
}

void TestInputSocket::cleanup()
{
  m_received.reset();
  delete m_backend;
}

// The first client is gone when the second one connects, so the greeting has to be sent for each
// connection and not just once for each server.
void TestInputSocket::greetsEveryNewClient()
{
  for (int i = 0; i < 2; ++i)
  {
    Remote remote;
    QVERIFY(remote.connect());
    const QVariantMap greeting = remote.greeting();
    // QVariantMap returns its keys sorted, hence "builddate" before "version" whatever order they
    // were sent in.
    QCOMPARE(greeting.keys(), (QStringList{"builddate", "version"}));
    QCOMPARE(greeting.value("version").toString(), AppInfo::fullVersion());
    QCOMPARE(greeting.value("builddate").toString(), AppInfo::buildDate());
    QCOMPARE(remote.m_messages.size(), 1);
  }
  // Connecting and being greeted must not count as input.
  QCOMPARE(m_received->count(), 0);
}

// The columns are the raw bytes to send, the warning they must cause and the keys they must yield.
// A warning that begins with ^ is taken as a regular expression, other text has to match exactly,
// and an empty one means that no warning may appear. The closing "select" key is added by the test
// itself.
void TestInputSocket::messages_data()
{
  QTest::addColumn<QByteArray>("lines");
  QTest::addColumn<QString>("warning");
  QTest::addColumn<QList<QVariantList>>("expected");

  const int pressed = InputBase::KeyPressed;
  QTest::newRow("one key") << QByteArray(R"({"client":"remote","source":"direct","keycode":"host:fullscreen"})"
                                         "\r\n")
                           << QString() << QList<QVariantList>{{"direct", "host:fullscreen", pressed}};
  // The first line ends in CR LF and the second in LF alone, with its members in another order.
  // Both have to be read as separate messages although they arrive in one write.
  QTest::newRow("two keys in one write, other keys ignored")
    << QByteArray(R"({"client":"r","source":"Keyboard","keycode":"Left","extra":[1]})"
                  "\r\n"
                  R"({"keycode":"Right","source":"Keyboard","client":"r"})"
                  "\n")
    << QString() << QList<QVariantList>{{"Keyboard", "Left", pressed}, {"Keyboard", "Right", pressed}};
  // Simple values are converted, so true becomes "true" and 5 becomes "5". Null, objects and lists
  // have no such text and are refused in the rows further down.
  QTest::newRow("numbers and booleans become their text") << QByteArray(R"({"client":7,"source":true,"keycode":5})"
                                                                        "\r\n")
                                                          << QString() << QList<QVariantList>{{"true", "5", pressed}};
  QTest::newRow("no keycode") << QByteArray(R"({"client":"remote","source":"direct"})"
                                            "\r\n")
                              << "Got packet from client but it was missing the important fields"
                              << QList<QVariantList>();
  QTest::newRow("no client") << QByteArray(R"({"source":"direct","keycode":"left"})"
                                           "\r\n")
                             << "Got packet from client but it was missing the important fields"
                             << QList<QVariantList>();
  // This is valid JSON, so it passes the parser and is reported for its missing fields, not as a
  // parse failure.
  QTest::newRow("not an object") << QByteArray("[1,2]\r\n")
                                 << "Got packet from client but it was missing the important fields"
                                 << QList<QVariantList>();
  // Only the beginning is fixed, since the rest of this message depends on the input.
  QTest::newRow("not json") << QByteArray("left please\r\n")
                            << "^Failed to parse message from client: " << QList<QVariantList>();
  // A null member is present, so the warning is about its type and not about a missing field.
  QTest::newRow("null keycode") << QByteArray(R"({"client":"r","source":"direct","keycode":null})"
                                              "\r\n")
                                << "Got packet from client whose field is not text: \"keycode\""
                                << QList<QVariantList>();
  QTest::newRow("object source") << QByteArray(R"({"client":"r","source":{"a":1},"keycode":"left"})"
                                               "\r\n")
                                 << "Got packet from client whose field is not text: \"source\""
                                 << QList<QVariantList>();
  QTest::newRow("list keycode") << QByteArray(R"({"client":"r","source":"direct","keycode":["left"]})"
                                              "\r\n")
                                << "Got packet from client whose field is not text: \"keycode\""
                                << QList<QVariantList>();
}

// Sends one row's bytes and then a known good key on the same connection. Lines of one connection
// are handled in order, so once "select" has arrived, whatever the row's bytes cause has come
// before it.
void TestInputSocket::messages()
{
  QFETCH(QByteArray, lines);
  QFETCH(QString, warning);
  QFETCH(QList<QVariantList>, expected);

  Remote remote;
  QVERIFY(remote.connect());
  QVERIFY(!remote.greeting().isEmpty());
  if (!warning.isEmpty())
  {
    // The leading ^ decides between the two forms of ignoreMessage(). The plain form compares the
    // whole text, so characters that are special in a pattern need no escaping there.
    if (warning.startsWith(QLatin1Char('^')))
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    else
      QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
  }
  QElapsedTimer elapsed;
  elapsed.start();
  QVERIFY(remote.write(lines));

  // The connection stays usable: a good key after the message arrives, and nothing else before it.
  QVERIFY(remote.sendKey(QStringLiteral("select")));
  expected.append(QVariantList{"direct", "select", int(InputBase::KeyPressed)});
  QVERIFY(waitForKeys(int(expected.size())));
  QCOMPARE(received(), expected);
  // A message that was refused must not cost the client its connection.
  QCOMPARE(remote.m_socket.state(), QLocalSocket::ConnectedState);
}

// A message counts only when its line is complete, however the bytes are split.
void TestInputSocket::messageInPieces()
{
  Remote remote;
  QVERIFY(remote.connect());
  QVERIFY(!remote.greeting().isEmpty());
  const QByteArray line = R"({"client":"remote","source":"direct","keycode":"play_pause"})"
                          "\r\n";
  // The cuts fall after {"client": and, 30 bytes later, inside the name "keycode", so neither
  // piece is valid JSON by itself. The pauses let the server read each piece separately; without
  // them the pieces could arrive as one.
  QVERIFY(remote.write(line.left(10)));
  QTest::qWait(100);
  QVERIFY(remote.write(line.mid(10, 30)));
  QTest::qWait(100);
  QCOMPARE(m_received->count(), 0);
  QVERIFY(remote.write(line.mid(40)));
  QVERIFY(waitForKeys(1));
  QCOMPARE(received(), (QList<QVariantList>{{"direct", "play_pause", int(InputBase::KeyPressed)}}));
}

void TestInputSocket::floodOfBadMessagesIsCounted()
{
  Remote remote;
  QVERIFY(remote.connect());
  QVERIFY(!remote.greeting().isEmpty());
  // A capture local to this test, started after the greeting, so it holds only what the flood
  // causes.
  LogCapture log;
  // Three bursts' worth of messages without their fields, then a good key: one warning each would be a flood of
  // the log; the warnings are bounded, and what is dropped is counted.
  constexpr int kBad = 300;
  // Odd numbers lack the keycode and even ones have a null keycode, which gives 150 messages of
  // each kind. Every message contains a single closing brace, so the replacement below ends each
  // one with its own line break.
  QByteArray lines;
  for (int i = 0; i < kBad; ++i)
    lines += (i % 2 ? R"({"client":"r","source":"direct"})" : R"({"client":"r","source":"direct","keycode":null})");
  lines.replace("}", "}\r\n");
  QElapsedTimer elapsed;
  elapsed.start();
  QVERIFY(remote.write(lines));
  QVERIFY(remote.sendKey(QStringLiteral("select")));
  // The good key comes last on the connection, so its arrival shows that all 300 bad messages were
  // read and that none of them produced a key.
  QVERIFY(QTest::qWaitFor([&] { return m_received->count() == 1; }, 15000));
  QCOMPARE(received(), (QList<QVariantList>{{"direct", "select", int(InputBase::KeyPressed)}}));

  // Logged warnings of both kinds and the dropped ones have to add up to 300. The helper that
  // includes the drops is called for one of the two texts only, so the drops enter the sum once.
  const auto total = [&log]() {
    return clientWarningsIncludingDropped(
             log, QStringLiteral("Got packet from client but it was missing the important fields")) +
           log.count(QStringLiteral("Got packet from client whose field is not text:"));
  };
  // Polls because the count of dropped warnings may be logged only after the good key has arrived.
  QTRY_COMPARE_WITH_TIMEOUT(total(), kBad, 5000);
  const qsizetype logged = log.lines(QtWarningMsg).size();
  // The division rounds down and the 1 adds the window still running: after two and a half
  // windows, three windows' worth of lines are allowed. The 2 leaves room for a few extra lines,
  // such as the report about drops.
  QVERIFY2(logged <= LogLine::linesPerWindow * (elapsed.elapsed() / LogLine::windowMs + 1) + 2,
           qPrintable(QStringLiteral("%1 warnings in %2 ms").arg(logged).arg(elapsed.elapsed())));
  // At least one report about drops shows that the limit was really reached, and that the bound
  // did not hold just because little was logged.
  QVERIFY(log.count(QStringLiteral("warnings about clients dropped (too many)")) >= 1);
}

void TestInputSocket::endlessLineDoesNotStopOtherClients()
{
  Remote endless;
  QVERIFY(endless.connect());
  QVERIFY(!endless.greeting().isEmpty());
  // A megabyte that never ends its line; whatever the server does with such a client, it goes on serving.
  const QByteArray chunk(64 * 1024, 'x');
  // 16 pieces of 64 KiB make one MiB. The results are not checked, since the server is free to
  // close this connection at any point. Each call also runs the event loop, so the server reads
  // while the line grows.
  for (int i = 0; i < 16; ++i)
    endless.write(chunk);

  // The first client still exists here, so the second one is served beside it and not after it.
  Remote next;
  QVERIFY(next.connect());
  QVERIFY(!next.greeting().isEmpty());
  QVERIFY(next.sendKey(QStringLiteral("left")));
  QVERIFY(waitForKeys(1));
  // Just the second client's key: the endless line itself must not yield any input.
  QCOMPARE(received(), (QList<QVariantList>{{"direct", "left", int(InputBase::KeyPressed)}}));
}

// Runs the whole path from both back-ends through the component and the key maps to hostInput.
void TestInputSocket::componentAttachesBothBackends()
{
  // The test's own back-end holds the channel; the component needs it.
  delete m_backend;
  // Nulled so that the delete in cleanup() has no effect.
  m_backend = nullptr;
  m_received.reset();

  TestableInputComponent input;
  input.setWebClientConnectedQuery([] { return true; });
  QSignalSpy hostInput(&input, &InputComponent::hostInput);
  // Each of these messages must appear, so together they show that both back-ends were attached
  // and that the channel was free again.
  QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Listening to socket: ")));
  QTest::ignoreMessage(QtInfoMsg, "Successfully inited input: Keyboard");
  QTest::ignoreMessage(QtInfoMsg, "Successfully inited input: socket");
  QVERIFY(input.initialize());

  // Press and release together make one "left", the first of the five signals expected below.
  InputKeyboard::instance()->reportKey(QStringLiteral("Left"), InputBase::KeyDown);
  InputKeyboard::instance()->reportKey(QStringLiteral("Left"), InputBase::KeyUp);
  Remote remote;
  QVERIFY(remote.connect());
  QVERIFY(!remote.greeting().isEmpty());
  QVERIFY(remote.sendKey(QStringLiteral("host:fullscreen")));
  // The Apple Remote's up and down also have a long meaning; a socket sends no release, so they are short.
  QVERIFY(remote.sendKey(QStringLiteral("1"), QStringLiteral("AppleRemote")));
  QVERIFY(remote.sendKey(QStringLiteral("2"), QStringLiteral("AppleRemote")));
  QVERIFY(remote.sendKey(QStringLiteral("1"), QStringLiteral("AppleRemote")));
  // One signal for the keyboard key and one for each of the four socket keys. Waiting for the
  // count comes first, because the entries are then read by position.
  QTRY_COMPARE_WITH_TIMEOUT(hostInput.count(), 5, 5000);
  QCOMPARE(hostInput.at(0).at(0).toStringList(), QStringList{"left"});
  QCOMPARE(hostInput.at(1).at(0).toStringList(), QStringList{"host:fullscreen"});
  // In the Apple Remote map key 1 is "up" when short and "cycle_audio" when long, so "up" shows
  // that the short meaning was chosen.
  QCOMPARE(hostInput.at(2).at(0).toStringList(), QStringList{"up"});
  QCOMPARE(hostInput.at(3).at(0).toStringList(), QStringList{"down"});
  QCOMPARE(hostInput.at(4).at(0).toStringList(), QStringList{"up"});
}

// One back-end that fails to start must not stop the component: the failure is logged as a
// warning, initialize() still succeeds and the keyboard goes on working.
void TestInputSocket::socketThatCannotListenIsLeftOut()
{
  delete m_backend;
  m_backend = nullptr;
  m_received.reset();
  // Something that is not a socket and cannot be removed holds the channel's name.
  QVERIFY(QDir().mkpath(socketFilePath()));

  TestableInputComponent input;
  input.setWebClientConnectedQuery([] { return true; });
  QSignalSpy hostInput(&input, &InputComponent::hostInput);
  QTest::ignoreMessage(QtInfoMsg, "Successfully inited input: Keyboard");
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to listen to local socket: ")));
  QTest::ignoreMessage(QtWarningMsg, "Failed to init input: socket");
  // The result is stored and not checked at once. A failing QVERIFY leaves the function, and the
  // folder would then stay behind on the channel's name.
  const bool initialized = input.initialize();
  QDir().rmdir(socketFilePath());
  QVERIFY(initialized);

  // The press alone has to produce "right" without waiting for a release, and the signal is
  // already counted when reportKey() returns.
  InputKeyboard::instance()->reportKey(QStringLiteral("Right"), InputBase::KeyDown);
  QCOMPARE(hostInput.count(), 1);
  QCOMPARE(hostInput.at(0).at(0).toStringList(), QStringList{"right"});
}

// Supplies the application object whose event loop serves the client and the server in this one
// thread.
QTEST_MAIN(TestInputSocket)
#include "tst_inputsocket.moc"
