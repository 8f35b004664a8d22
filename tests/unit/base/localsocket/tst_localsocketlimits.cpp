// The JSON-line sockets under careless and foreign clients: thousands of idle connections, a line without
// an end, a server that Qt has closed, and peers of another local user.

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/paths/AppPaths.h"
#include "base/localsocket/LocalJsonClient.h"
#include "base/localsocket/LocalJsonServer.h"
#include "base/localsocket/UniqueApplication.h"
#include "base/logging/LogLine.h"
#include "support/ClientWarnings.h"
#include "support/LogCapture.h"
#include "support/RuntimeFolder.h"

namespace
{
// Also the base of the expected warning count: the clients that are turned away number
// kIdleClients less LocalJsonServer::maxClients.
constexpr int kIdleClients = 10000;
// Five times kGrowthLimit, so a server that kept the whole line in memory would go far past the
// limit, while one that gives up early stays well below it.
constexpr qint64 kEndlessLine = 500LL * 1024 * 1024;
constexpr qint64 kGrowthLimit = 100LL * 1024 * 1024;
// A throwaway user id with no account.
constexpr int kOtherUid = 61234;

QString uniqueChannel(const char* name)
{
  return RuntimeFolder::channel(QLatin1String(name));
}

// A fresh client still gets a message through to the server.
bool messageGetsThrough(const QString& channel, QSignalSpy& received)
{
  LocalJsonClient client(channel);
  client.connectToServer();
  if (!client.waitForConnected(2000) || !client.sendMessage({{"v", "through"}}))
    return false;
  // Counted before qWaitFor() lets the event loop run. The spy may already hold messages from the
  // test, and last() alone would then look at an old one; the count has to grow first.
  const qsizetype before = received.size();
  return QTest::qWaitFor([&]() { return received.size() > before; }, 5000) &&
         received.last().at(0).toMap().value("v").toString() == QLatin1String("through");
}

// On Linux sun_path has 108 bytes. At most 107 are copied into the zeroed structure, so a
// terminating null is left whatever the length; a longer path is cut there.
sockaddr_un addressOf(const QString& path)
{
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  std::memcpy(address.sun_path, encoded.constData(), size_t(qMin<qsizetype>(encoded.size(), 107)));
  return address;
}

// Without blocking, so that the server in this same thread can accept in between; -1 with errno when the
// connection was not made.
int connectRaw(const QString& path, bool blocking = false)
{
  // A local stream connection is made as soon as it stands in the listener's backlog, before any
  // accept(). With SOCK_NONBLOCK a full backlog gives EAGAIN at once instead of a wait.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0)
    return -1;
  const sockaddr_un address = addressOf(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    return fd;
  // close() may set errno itself, and the callers tell a full backlog from a missing server by the
  // value that connect() left.
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// Owns the descriptors pushed into fds and closes them when it goes out of scope, which also
// covers a QVERIFY that returns early. A test may call closeAll() sooner to free the numbers.
struct Descriptors
{
  std::vector<int> fds;
  ~Descriptors() { closeAll(); }
  void closeAll()
  {
    for (int fd : fds)
      ::close(fd);
    // Without this the destructor would close the same numbers a second time, and by then they may
    // belong to something else.
    fds.clear();
  }
};

// Resident memory of the whole process, so the server and the clients of a test count together; -1
// when it cannot be read. A line "VmRSS:   12345 kB" is cut to "12345 kB", then to 12345, and
// gives 12641280 bytes.
qint64 residentBytes()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
  {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  }
  return -1;
}

// Moves the soft limit up, which needs no privilege as long as the hard limit allows it. False
// means the hard limit is too low or a call failed; a limit that is high enough already is left
// alone. The raised limit stays for the rest of the process.
bool raiseOpenFileLimit(rlim_t wanted)
{
  rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < wanted)
    return false;
  if (limit.rlim_cur >= wanted)
    return true;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A client on its own thread that writes the same line over and over, blocking when the server reads no more;
// stopped (and joined) at the latest when it goes out of scope.
class FloodingClient
{
public:
  FloodingClient(const QString& path, const QByteArray& line, qint64 count)
  {
    // Started in the constructor's body, when the atomics below m_thread have their first values;
    // the initialiser list would start the thread before them. Path and line are captured by value
    // because the caller's references may be gone while the thread still runs.
    m_thread = std::thread([this, path, line, count]() {
      const int fd = connectRaw(path, true);
      // Published for stop(), which has to reach the socket from the other thread. After a failed
      // connect it stays -1, the loop below is skipped and m_done is set.
      m_fd = fd;
      QByteArray chunk;
      for (int i = 0; i < 1000; ++i)
        chunk += line;
      const qint64 perChunk = 1000;
      while (fd >= 0 && !m_stop && m_sent < count)
      {
        // The last round may be shorter: for a count of 2500 the rounds are 1000, 1000 and 500
        // lines, the last one cut from the front of the same chunk.
        const qint64 lines = qMin(perChunk, count - m_sent);
        const QByteArray part = chunk.left(int(lines * line.size()));
        qsizetype offset = 0;
        while (offset < part.size() && !m_stop)
        {
          // send() may take just a part, hence the offset. MSG_NOSIGNAL turns a connection closed
          // by the server into an error return; the SIGPIPE it would raise otherwise ends the
          // whole test program.
          const ssize_t n = ::send(fd, part.constData() + offset, size_t(part.size() - offset), MSG_NOSIGNAL);
          if (n <= 0)
          {
            m_stop = true;
            break;
          }
          offset += n;
        }
        m_sent += lines;
      }
      m_done = true;
    });
  }
  ~FloodingClient() { stop(); }

  // May be called more than once: after the first call the thread is no longer joinable and m_fd
  // is -1, so a later call, such as the destructor's, finds nothing to do.
  void stop()
  {
    m_stop = true;
    // The thread may not have connected yet. Going on too early would miss the shutdown() below,
    // and join() could then wait on a blocked send(). A failed connect ends this wait through
    // m_done.
    while (!m_done && m_fd < 0)
      std::this_thread::yield();
    // Wakes a send() that is blocked because the server reads no more; setting m_stop alone would
    // not be noticed there.
    if (m_fd >= 0)
      ::shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable())
      m_thread.join();
    // Closed after the join, not before: a number closed earlier could be given to another file
    // while the thread still writes to it.
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
  }
  // True once the thread has left its loop, whether all lines were written, the connection failed
  // or stop() was called. It stays false while send() is blocked.
  bool done() const { return m_done; }

private:
  std::thread m_thread;
  std::atomic<int> m_fd{-1};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::atomic<qint64> m_sent{0};
};

// Swallows what is logged while it lives; a LogCapture made after it still records everything.
struct Quiet
{
  // The tests declare this before their LogCapture. Locals are destroyed in reverse order, so the
  // handler found here is put back last.
  QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  ~Quiet() { qInstallMessageHandler(previous); }
};

// Runs a small Node.js script as another local user; empty reason when that is possible.
QString otherUserUnavailable()
{
  if (::geteuid() != 0)
    return QStringLiteral("needs root to act as a second local user (setpriv)");
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
    return QStringLiteral("setpriv is not installed");
  if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
    return QStringLiteral("node is not installed");
  return QString();
}

// Arguments for setpriv, not for node. The groups are cleared so that none of root's give the
// other user access. With -e there is no script file in process.argv, so the first of the
// arguments is process.argv[1]; the "--" keeps node from reading them as its own options.
QStringList asOtherUser(const QString& script, const QStringList& arguments)
{
  return QStringList{QStringLiteral("--reuid=%1").arg(kOtherUid),
                     QStringLiteral("--regid=%1").arg(kOtherUid),
                     QStringLiteral("--clear-groups"),
                     QStandardPaths::findExecutable(QStringLiteral("node")),
                     QStringLiteral("-e"),
                     script,
                     QStringLiteral("--")} +
         arguments;
}
}

// Server and test share one thread, so the server accepts and reads just while a wait or
// processEvents() runs the event loop. Clients that may block therefore write from a thread of
// their own. Every test, and every data row, takes its own channel, so a socket left by one is not
// met by the next.
class TestLocalSocketLimits : public QObject
{
  Q_OBJECT

private:
  // A member, so that the folder outlives each single test and the names made in it stay valid
  // between them.
  RuntimeFolder m_runtime;

private Q_SLOTS:
  // When initTestCase() fails, Qt Test skips the test functions, so none of them runs without the
  // folder.
  void initTestCase() { QVERIFY(m_runtime.isValid()); }

  void thousandsOfIdleClientsDoNotSilenceTheGuard()
  {
    // Both ends of the connections live in this process: 10000 for the idle clients, and the 1024
    // on top for the server's ends and whatever else is open.
    if (!raiseOpenFileLimit(kIdleClients + 1024))
      QSKIP("needs an open-file limit above 11024 for the idle clients");
    const QString channel = uniqueChannel("idle");
    UniqueApplication guard(nullptr, channel);
    QVERIFY(guard.claimSingleInstance());
    QSignalSpy raised(&guard, &UniqueApplication::otherApplicationStarted);
    const QString path = AppPaths::localSocketName(channel);

    Quiet quiet;
    LogCapture log;
    Descriptors idle;
    while (int(idle.fds.size()) < kIdleClients)
    {
      const int fd = connectRaw(path);
      if (fd >= 0)
      {
        idle.fds.push_back(fd);
        continue;
      }
      // A full backlog is fine: the server takes them as the event loop runs. Anything else means it is gone.
      QVERIFY2(errno == EAGAIN, std::strerror(errno));
      QCoreApplication::processEvents();
    }
    // Each one let go is counted, though not each gets a line of its own.
    QTRY_COMPARE_WITH_TIMEOUT(clientWarningsIncludingDropped(log, QStringLiteral("Too many clients on local socket")),
                              kIdleClients - LocalJsonServer::maxClients, 15000);
    // Fewer than 1000 lines for the refused clients: one line for each would flood the log just as
    // the clients flood the socket.
    QVERIFY(log.count(QStringLiteral("Too many clients on local socket")) < kIdleClients / 10);
    // QLocalServer removes its file when it closes, so a file still there shows that the guard has
    // gone on listening.
    QVERIFY(QFileInfo::exists(path));

    // The idle clients still hold their ends here. A second start has to be heard all the same, or
    // it would take itself for the first.
    UniqueApplication second(nullptr, channel);
    QVERIFY(!second.claimSingleInstance());
    QTRY_COMPARE(raised.size(), 1);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(log.count(QStringLiteral("Failed to listen")), 0);
  }

  void lineLengthCap_data()
  {
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("the longest line is read") << 0 << false;
    QTest::newRow("one byte more drops the client") << 1 << true;
  }

  void lineLengthCap()
  {
    QFETCH(int, extra);
    QFETCH(bool, dropped);
    const QString channel = uniqueChannel(dropped ? "long-dropped" : "long-read");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);
    LogCapture log;

    QLocalSocket peer;
    peer.connectToServer(server.socketName());
    QVERIFY(peer.waitForConnected(2000));
    // The limit counts what comes before the line feed: {"v":"x…x"} and a carriage return.
    const QByteArray line = "{\"v\":\"" + QByteArray(LocalJsonServer::maxLineLength - 9 + extra, 'x') + "\"}\r\n";
    // Checks the arithmetic above: 6 characters before the x's, 2 after them and the carriage
    // return are the 9 taken off, and size() - 1 leaves out the line feed. With extra 1 that is
    // one byte over the limit.
    QCOMPARE(line.size() - 1, LocalJsonServer::maxLineLength + extra);
    // All three go out together, so "after" is already on its way when the long line is judged. It
    // has to arrive if the client stays, and be lost with the client if it is dropped.
    peer.write("{\"v\":\"before\"}\r\n" + line + "{\"v\":\"after\"}\r\n");
    peer.flush();

    if (dropped)
    {
      QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
      QCOMPARE(log.count(QStringLiteral("Dropping a client that sent a line longer than")), 1);
      QCOMPARE(received.size(), 1);
    }
    else
    {
      QTRY_COMPARE(received.size(), 3);
      // The line less its 9 characters of frame and the line feed is the number of x's, so the
      // value came through uncut.
      QCOMPARE(received.at(1).at(0).toMap().value("v").toString().size(), line.size() - 10);
      QCOMPARE(peer.state(), QLocalSocket::ConnectedState);
    }
    QCOMPARE(received.at(0).at(0).toMap().value("v").toString(), QStringLiteral("before"));
  }

  void endlessLineKeepsMemoryBounded()
  {
    const QString channel = uniqueChannel("endless");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);
    LogCapture log;

    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    std::atomic<qint64> sent{0};
    std::atomic<bool> done{false};
    std::atomic<int> writerFd{-1};
    const QString path = server.socketName();
    // The lambda uses the locals above by reference, so the thread has to be joined before they
    // go. Until the join there is no QVERIFY: one that failed would return with the thread still
    // joinable, and destroying it then ends the program.
    std::thread writer([&]() {
      const int fd = connectRaw(path, true);
      writerFd = fd;
      // One reused chunk: the writer itself holds only this much.
      const std::vector<char> chunk(1 << 20, 'x');
      while (fd >= 0 && sent < kEndlessLine)
      {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        // This is how the writer learns that the server has dropped it: send() fails and the loop
        // ends long before kEndlessLine.
        if (n <= 0)
          break;
        sent += n;
      }
      done = true;
    });

    qint64 peak = before;
    QDeadlineTimer deadline(120000);
    while (!done && !deadline.hasExpired())
    {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      // Sampled all along, since memory given back when the client is dropped would not show in a
      // single reading at the end.
      peak = qMax(peak, residentBytes());
    }
    // After the deadline the writer may still be blocked in send(); shutting the socket down makes
    // that call return, so join() does not hang.
    if (!done && writerFd >= 0)
      ::shutdown(writerFd, SHUT_RDWR);
    writer.join();
    if (writerFd >= 0)
      ::close(writerFd);
    QVERIFY2(done, "the writer did not finish");
    peak = qMax(peak, residentBytes());

    qInfo("sent %lld of %lld bytes before the server dropped the client; resident growth %lld bytes", qint64(sent),
          kEndlessLine, peak - before);
    QVERIFY2(peak - before < kGrowthLimit, qPrintable(QString::number(peak - before)));
    QTRY_COMPARE(log.count(QStringLiteral("Dropping a client that sent a line longer than")), 1);

    // Bounded memory is not enough: the server must have dropped that one client and gone on
    // serving new ones.
    QVERIFY(messageGetsThrough(channel, received));
  }

  void badLinesFloodIsCounted()
  {
    const QString channel = uniqueChannel("bad-flood");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);
    Quiet quiet;
    LogCapture log;
    constexpr int kBadLines = 200000;
    QElapsedTimer elapsed;
    elapsed.start();
    {
      // The inner block ends the flood, and joins its thread, before the counts below are taken.
      FloodingClient flood(server.socketName(), "not json\r\n", kBadLines);
      // The waiting itself runs the event loop in which the server reads; without that the flood
      // would fill the socket buffer and stand still.
      QTRY_VERIFY_WITH_TIMEOUT(flood.done(), 60000);
      // Every bad line is read, so a good one after them still arrives.
      QVERIFY(messageGetsThrough(channel, received));
    }
    const QString text = QStringLiteral("Failed to parse message from client:");
    QTRY_COMPARE_WITH_TIMEOUT(clientWarningsIncludingDropped(log, text), kBadLines, 5000);
    // A span can touch up to two windows more than fit into it whole: 2.5 windows may cover the
    // end of one, two full ones and the start of a fourth, and 2 + 2 gives 4. The time is read
    // after all lines have been counted.
    const qint64 windows = elapsed.elapsed() / LogLine::windowMs + 2;
    QVERIFY2(log.count(text) <= LogLine::linesPerWindow * windows, qPrintable(QString::number(log.count(text))));
    // Every line of the log, not only the client's, stays within the rate: a slow machine (the sanitizer
    // build under load takes 50 s for the flood) gives more windows, not more lines per window (each
    // window may add the count of what it dropped).
    QVERIFY2(log.lines().size() <= (LogLine::linesPerWindow + 1) * windows + 10,
             qPrintable(QString::number(log.lines().size())));
  }

  void messagesBeyondTheBurstArriveInOrder_data()
  {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("closeAtOnce");
    QTest::newRow("a burst") << LocalJsonServer::messageBurst << false;
    // Multiplied before dividing: in integers 5 / 2 alone is 2, which would make it two bursts.
    QTest::newRow("two and a half bursts") << LocalJsonServer::messageBurst * 5 / 2 << false;
    QTest::newRow("a client that leaves right after writing") << LocalJsonServer::messageBurst * 3 << true;
  }

  void messagesBeyondTheBurstArriveInOrder()
  {
    QFETCH(int, count);
    QFETCH(bool, closeAtOnce);
    const QString channel = uniqueChannel(QTest::currentDataTag());
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    // Filled in the order of arrival and compared as a whole with what was sent, so a lost,
    // doubled or swapped message fails the test.
    QList<int> got;
    connect(&server, &LocalJsonServer::messageReceived, this,
            [&got](const QVariant& message) { got << message.toMap().value("n").toInt(); });

    QLocalSocket peer;
    peer.connectToServer(server.socketName());
    QVERIFY(peer.waitForConnected(2000));
    QByteArray lines;
    QList<int> sent;
    for (int i = 0; i < count; ++i)
    {
      lines += "{\"n\":" + QByteArray::number(i) + "}\r\n";
      sent << i;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    peer.write(lines);
    if (closeAtOnce)
    {
      // waitForBytesWritten() also returns false when nothing is left to write, hence the second
      // condition.
      QVERIFY(peer.waitForBytesWritten(5000) || peer.bytesToWrite() == 0);
      peer.disconnectFromServer();
      QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    }
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), count, 10000);
    // Checked once all messages have arrived: a client that left early must not keep its place
    // after its last line has been delivered.
    if (closeAtOnce)
      QTRY_COMPARE(server.clientCount(), 0);
    QCOMPARE(got, sent);
    // The burst arrives at once; beyond it the pace shows.
    const qint64 paced = qint64(count - LocalJsonServer::messageBurst) * 1000 / LocalJsonServer::messagesPerSecond;
    // The time that the messages beyond the burst need at the set rate: 0 ms for the first row,
    // then that of one and a half bursts and of two. A single burst has to come within a second;
    // the others must not come faster than the rate, with 100 ms of slack.
    if (paced == 0)
      QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    else
      QVERIFY2(elapsed.elapsed() >= paced - 100, qPrintable(QString::number(elapsed.elapsed())));
  }

  void floodOfMessagesIsPaced()
  {
    const QString channel = uniqueChannel("flood");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    int flooded = 0;
    QList<int> normal;
    // The flood's lines have no "n", so that key tells the remote's messages from them.
    connect(&server, &LocalJsonServer::messageReceived, this, [&](const QVariant& message) {
      const QVariantMap map = message.toMap();
      if (map.contains("n"))
        normal << map.value("n").toInt();
      else
        ++flooded;
    });

    const qint64 before = residentBytes();
    FloodingClient flood(server.socketName(), "{\"client\":\"flood\",\"source\":\"direct\",\"keycode\":\"left\"}\r\n",
                         100000);
    // The event loop stays free: a timer's ticks come on time while the flood goes on.
    qint64 longestGap = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 lastTick = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&]() {
      // lastTick starts at 0, so a late first tick counts as a gap too. The ticks are due every 10
      // ms, and the check below allows less than 250.
      longestGap = qMax(longestGap, elapsed.elapsed() - lastTick);
      lastTick = elapsed.elapsed();
    });
    ticker.start(10);
    // Gives the flood a second to use up its burst, so that the remote comes in while the server
    // is already holding the flood back.
    QTest::qWait(1000);

    // A remote of normal speed is served beside the flood, every key in order.
    LocalJsonClient remote(channel);
    remote.connectToServer();
    QVERIFY(remote.waitForConnected(2000));
    QList<int> sent;
    for (int i = 0; i < 20; ++i)
    {
      QVERIFY(remote.sendMessage({{"n", i}}));
      sent << i;
      QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(normal.size(), 20, 3000);
    QCOMPARE(normal, sent);
    // Holds milliseconds in spite of its name, which is why the sum below divides by 1000.
    const qint64 seconds = elapsed.elapsed();
    ticker.stop();
    const qint64 peak = residentBytes();

    // One burst, the rate over the time that passed, and the remote's 20 messages. After 1500 ms
    // that is the burst plus one and a half seconds' worth plus 20.
    const int allowed = LocalJsonServer::messageBurst + int(seconds * LocalJsonServer::messagesPerSecond / 1000) + 20;
    QVERIFY2(flooded + normal.size() <= allowed,
             qPrintable(QStringLiteral("%1 messages in %2 ms").arg(flooded + normal.size()).arg(seconds)));
    // The lower bound: without it a server that read nothing from the flood would pass the check
    // above.
    QVERIFY2(flooded >= LocalJsonServer::messageBurst, qPrintable(QString::number(flooded)));
    QVERIFY2(longestGap < 250, qPrintable(QString::number(longestGap)));
    QVERIFY2(peak - before < 16 * 1024 * 1024, qPrintable(QString::number(peak - before)));
    // The server holds the flood back by not reading, so the writer is still stuck with lines
    // unsent. Had it read them all and thrown the surplus away, the writer would be done by now.
    QVERIFY(!flood.done());
  }

  void serverListensAgainAfterAcceptFailed()
  {
    const QString channel = uniqueChannel("relisten");
    LocalJsonServer server(channel);
    QVERIFY(server.listen());
    QSignalSpy received(&server, &LocalJsonServer::messageReceived);
    LogCapture log;

    // Leave this process no descriptor for the server's accept: Qt then closes the server without a word.
    rlimit saved = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    int highest = 0;
    // Each entry ends in a descriptor number, as 17 in "/proc/self/fd/17"; "." and ".." turn into
    // 0 and change nothing.
    for (QDirIterator it(QStringLiteral("/proc/self/fd")); it.hasNext();)
      highest = qMax(highest, it.next().section(QLatin1Char('/'), -1).toInt());
    rlimit tight = saved;
    // The limit bounds the descriptor numbers, not how many are open, so it has to lie above the
    // highest in use. With 17 as the highest it becomes 49, and the fillers take every free number
    // up to 48.
    tight.rlim_cur = rlim_t(highest + 32);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    Descriptors fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
      fillers.fds.push_back(fd);
    ::close(fillers.fds.back());
    // The freed number is for the client's own socket. It also has to leave the list, or
    // closeAll() would close the client that gets it.
    fillers.fds.pop_back();
    const int client = connectRaw(server.socketName());
    // Kept because the calls that follow may change errno. The client is checked after the limit
    // is back, so that a failure there does not leave the process short of descriptors.
    const int connectError = errno;
    // The connection waits in the backlog, and the event loop now makes the server try to accept
    // it. The file goes when Qt closes the server.
    QTRY_VERIFY(!QFileInfo::exists(server.socketName()));
    fillers.closeAll();
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    if (client >= 0)
      ::close(client);
    QVERIFY2(client >= 0, std::strerror(connectError));

    QTRY_COMPARE(log.count(QStringLiteral("Local socket server stopped, listening again:")), 1);
    QVERIFY(QFileInfo::exists(server.socketName()));
    QVERIFY(messageGetsThrough(channel, received));
  }

  void socketFileTakenAway_data()
  {
    QTest::addColumn<QString>("replacement");
    QTest::newRow("removed") << QString();
    QTest::newRow("replaced by a plain file") << QStringLiteral("file");
    QTest::newRow("replaced by another server") << QStringLiteral("server");
  }

  void socketFileTakenAway()
  {
    QFETCH(QString, replacement);
    // Each row gets a name of its own. The temporary byte array lives until the whole expression
    // is done, so the pointer is good for the call.
    const QString channel = uniqueChannel(("taken-" + replacement).toUtf8().constData());
    UniqueApplication guard(nullptr, channel);
    QVERIFY(guard.claimSingleInstance());
    QSignalSpy raised(&guard, &UniqueApplication::otherApplicationStarted);
    const QString path = AppPaths::localSocketName(channel);
    // A client connected before keeps its connection.
    LocalJsonClient earlier(channel);
    earlier.connectToServer();
    QVERIFY(earlier.waitForConnected(2000));

    LogCapture log;
    // A cleaner of the runtime folder takes the file away; the server itself goes on listening unreachable.
    QVERIFY(QFile::remove(path));
    QLocalServer other;
    if (replacement == QLatin1String("file"))
    {
      QFile plain(path);
      QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    else if (replacement == QLatin1String("server"))
    {
      // One that started while the name was free (a second instance): it keeps the name.
      QVERIFY(other.listen(path));
      QSignalSpy otherConnected(&other, &QLocalServer::newConnection);
      QTRY_COMPARE(log.count(QStringLiteral("Local socket name taken by another server")), 1);
      // Waits on to show that the line is logged once rather than again and again, and that the
      // guard does not take the name back.
      QTest::qWait(2500);
      QCOMPARE(log.count(QStringLiteral("Local socket name taken by another server")), 1);
      QCOMPARE(log.count(QStringLiteral("listening again")), 0);
      LocalJsonClient next(channel);
      next.connectToServer();
      QVERIFY(next.waitForConnected(2000));
      QTRY_COMPARE(otherConnected.size(), 1);
      // The guard has lost its name, not its connections: the older client still reaches it, while
      // the new one above went to the other server.
      QVERIFY(earlier.sendMessage({{"command", "appStart"}}));
      QTRY_COMPARE(raised.size(), 1);
      return;
    }
    QTRY_COMPARE(log.count(QStringLiteral("listening again")), 1);
    QCOMPARE(log.count(QStringLiteral("Failed to listen")), 0);
    // A socket exists but is no regular file, so this also shows that the plain file has been
    // replaced.
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());

    // A second start reaches this instance again instead of running beside it.
    UniqueApplication second(nullptr, channel);
    QVERIFY(!second.claimSingleInstance());
    QTRY_COMPARE(raised.size(), 1);
    QVERIFY(earlier.sendMessage({{"command", "appStart"}}));
    QTRY_COMPARE(raised.size(), 2);

    // Once listening again, the watchdog leaves the new file alone.
    QTest::qWait(2500);
    QCOMPARE(log.count(QStringLiteral("listening again")), 1);
  }

  void anotherUsersSocketIsNeverTrusted()
  {
    if (const QString reason = otherUserUnavailable(); !reason.isEmpty())
      QSKIP(qPrintable(reason));
    // The other user listens in a folder it may write to; the socket is then moved to where our guard looks,
    // as if it had been planted there.
    QTemporaryDir shared;
    // Qt's permissions have one hex digit each for owner, user, group and other, so this is mode
    // 0777. QTemporaryDir makes its folder private, and the other user could not create a socket
    // in it.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777)));
    const QString planted = shared.path() + QStringLiteral("/planted");
    QProcess listener;
    listener.start(
      QStringLiteral("setpriv"),
      asOtherUser(QStringLiteral("const s=require('net').createServer(c=>{process.stdout.write('connected\\n');"
                                 "c.on('data',d=>process.stdout.write('data\\n'))});"
                                 "s.listen(process.argv[1],()=>process.stdout.write('ready\\n'));"
                                 "setTimeout(()=>process.exit(0),30000)"),
                  {planted}));
    QVERIFY(listener.waitForStarted(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(planted), qPrintable(listener.readAllStandardError()), 10000);
    // Ends the listener on every way out of the test, a failed check included. It is declared
    // after the process and so destroyed before it.
    struct Stop
    {
      QProcess& process;
      ~Stop()
      {
        process.kill();
        process.waitForFinished(5000);
      }
    } stop{listener};

    const QString channel = uniqueChannel("planted");
    const QString ours = AppPaths::localSocketName(channel);
    // A rename keeps the inode: the listener still answers under the new path, and the file still
    // belongs to the other user.
    QVERIFY(QFile::rename(planted, ours));

    LogCapture log;
    UniqueApplication guard(nullptr, channel);
    QVERIFY(guard.claimSingleInstance());
    QCOMPARE(log.count(QStringLiteral("Ignoring a local socket of another user:")), 1);
    QTest::qWait(300);
    // The listener prints "data" for anything it receives. Being connected to would pass here;
    // what counts is that nothing was sent to it.
    QVERIFY(!listener.readAllStandardOutput().contains("data"));

    // From outside, the other user can neither reach our socket nor put one beside it.
    QProcess intruder;
    intruder.start(
      QStringLiteral("setpriv"),
      asOtherUser(QStringLiteral("const net=require('net');const [sock,dir]=process.argv.slice(1);"
                                 "const c=net.connect(sock);c.on('connect',()=>{console.log('connect ok');"
                                 "tryPlant()});c.on('error',e=>{console.log('connect '+e.code);tryPlant()});"
                                 "function tryPlant(){const s=net.createServer();s.on('error',e=>{"
                                 "console.log('plant '+e.code);process.exit(0)});s.listen(dir+'/x',()=>{"
                                 "console.log('plant ok');process.exit(0)})}"),
                  {ours, QFileInfo(ours).path()}));
    QVERIFY(intruder.waitForFinished(10000));
    // The script tries to listen after its connection attempt has ended, so the order is fixed.
    // Both have to fail for lack of permission: "connect ok" or "plant ok" would mean the folder
    // is open to others.
    QCOMPARE(QString::fromUtf8(intruder.readAllStandardOutput()), QStringLiteral("connect EACCES\nplant EACCES\n"));
  }
};

// Gives the tests a QCoreApplication, whose event loop the sockets need, without a display.
QTEST_GUILESS_MAIN(TestLocalSocketLimits)
#include "tst_localsocketlimits.moc"
