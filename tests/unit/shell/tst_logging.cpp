// The message handler: thresholds, line format, credential masking, the temporary log, rotation, discarding
// and fatal messages. The handler is process-wide, so the test functions build on one another in order.

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <future>
#include <memory>
#include <thread>

#include "ShellTestSupport.h"
#include "base/AppPaths.h"
#include "base/Logging.h"
#include "base/ProfileManager.h"

using namespace ShellTest;

namespace
{
// Drives the process-wide message handler through the Logging calls and checks what reaches the
// log files and stderr. Qt Test runs the slots in declaration order and they share one active
// profile, one logs folder and the handler's state, so a log left open or a level set by one test
// is still there for the next. Log files are read back by parseLog and messagesOf and compared as
// short "type:text" strings. A fatal message ends its process, so that case runs in a child: main
// recognises two probe flags and calls fatalProbe instead of the tests, and fatalEndsTheProcess
// judges the child by its exit, stderr and log.
const QString kLineForm = QStringLiteral(
  "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(debug|info|warning|critical|fatal)\\] unknown @ 0 - (.*)$");

// Splits a log file into (type, message) pairs; a line of any other form fails the test.
QList<QPair<QString, QString>> parseLog(const QString& path, bool* wellFormed)
{
  // The form spells out "unknown @ 0", so a line carrying a real file name or line number counts
  // as malformed. Group 1 is the type, group 2 the message text.
  static const QRegularExpression form(kLineForm);
  QList<QPair<QString, QString>> lines;
  *wellFormed = true;
  QString text = QString::fromUtf8(readFile(path));
  // Only the final newline is cut; otherwise split would yield an empty last piece and report it
  // as malformed. A blank line in the middle still fails.
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  // Splitting an empty string gives one empty piece, not none, so an empty log has to leave here
  // to count as well formed.
  if (text.isEmpty())
    return lines;
  for (const QString& line : text.split(QLatin1Char('\n')))
  {
    const QRegularExpressionMatch match = form.match(line);
    if (!match.hasMatch())
    {
      qWarning("malformed log line: %s", qPrintable(line));
      *wellFormed = false;
      // Parsing goes on so that each bad line is reported; the returned list then lacks those
      // lines, which is why callers check wellFormed as well.
      continue;
    }
    lines << qMakePair(match.captured(1), match.captured(2));
  }
  return lines;
}

// Joins each pair into one string such as "info:an info line", so a whole log can be compared with
// a plain string list.
QStringList messagesOf(const QList<QPair<QString, QString>>& lines)
{
  QStringList messages;
  for (const auto& line : lines)
    messages << line.first + QLatin1Char(':') + line.second;
  return messages;
}

// The overrides come first because the profile's paths are to lie below dir. The digit selects the
// fixture id: 'a' for the test run itself, 'f' for the child probes, whose parent rebuilds the
// path from the same digit.
void activateProfileIn(const QString& dir, char digit)
{
  AppPaths::setDataDirOverride(dir + QStringLiteral("/data"));
  AppPaths::setCacheDirOverride(dir + QStringLiteral("/cache"));
  const Profile profile(fixtureId(digit));
  writeFile(profile.dataPath(QStringLiteral("profile.json")), "{\"name\": \"Log\"}");
  ProfileManager::instance()->setActiveProfile(profile);
}

// Child modes, run from a copy of this program: a fatal message and a logs folder that cannot be used.
int fatalProbe(const QString& dir, bool blockLogs)
{
  activateProfileIn(dir, 'f');
  if (blockLogs)
  {
    // A plain file now sits where the logs folder belongs, so initialize() cannot create its
    // temporary log there. In this mode the fatal message is expected from initialize() itself,
    // before the thread below starts.
    QDir(Logging::logsDir()).removeRecursively();
    writeFile(Logging::logsDir(), "not a folder");
  }
  Logging::initialize();
  // Raised on a second thread to show that a fatal message ends the whole process and not just its
  // thread. The join should not return; if it did, the next line would reach stderr, where the
  // parent looks for it, and the exit code 0 would not count as a crash.
  std::thread([] { qFatal("stopping AccessToken=0123456789abcdef0123456789abcdefTAIL"); }).join();
  qCritical("after the fatal message");
  return 0;
}

// Name of the log once a rotation has happened. Older generations add a number to it, from ".1"
// for the newest to ".10" for the oldest.
const QString kCurrent = QStringLiteral("Zephyrion.log");
}

class TestLogging : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir m_dir;

  QString logs() const { return Logging::logsDir(); }
  QString current() const { return logs() + QLatin1Char('/') + kCurrent; }
  QStringList logFiles() const
  {
    QStringList files = QDir(logs()).entryList(QDir::Files);
    // Plain string order puts "Zephyrion.log.10" before "Zephyrion.log.2". Expected lists must be
    // sorted the same way; the keys of a QMap already are.
    files.sort();
    return files;
  }
  QStringList temporaryLogs() const
  {
    // Each question mark stands for exactly one character, so the rotated logs, which have another
    // name, are not listed.
    return QDir(logs()).entryList({QStringLiteral("marlowen-desktop-??????.log")}, QDir::Files);
  }

private Q_SLOTS:
  void initTestCase()
  {
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdg-data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdg-cache")));
    // Qt lets this variable replace the message pattern set by a program, so a value inherited
    // from the developer's shell could change the line form the tests expect.
    qunsetenv("QT_MESSAGE_PATTERN");
    activateProfileIn(m_dir.path(), 'a');
  }

  // Names match exactly: other case or a leading blank gives -1. "warning" is refused too,
  // although log lines print that word as their type; the level is called "warn".
  void parseLevel_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("level");
    QTest::newRow("debug") << QStringLiteral("debug") << 0;
    QTest::newRow("info") << QStringLiteral("info") << 1;
    QTest::newRow("warn") << QStringLiteral("warn") << 2;
    QTest::newRow("error") << QStringLiteral("error") << 3;
    QTest::newRow("fatal") << QStringLiteral("fatal") << 4;
    QTest::newRow("Debug") << QStringLiteral("Debug") << -1;
    QTest::newRow("warning") << QStringLiteral("warning") << -1;
    QTest::newRow("disable") << QStringLiteral("disable") << -1;
    QTest::newRow("blank around") << QStringLiteral(" info") << -1;
    QTest::newRow("empty") << QString() << -1;
  }

  void parseLevel()
  {
    QFETCH(QString, name);
    QFETCH(int, level);
    QCOMPARE(Logging::parseLevel(name), level);
  }

  // The rows fix the masking rule: after a known key, up to 32 characters are replaced by one x
  // each, whatever they are, and the rest stays. A 40-character value therefore keeps its last 8,
  // and a 10-character one at the end of the text becomes ten x.
  void scrub_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    const QString key32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString x32(32, QLatin1Char('x'));
    QTest::newRow("api_key 32") << QStringLiteral("GET /Items?api_key=%1&x=1").arg(key32)
                                << QStringLiteral("GET /Items?api_key=%1&x=1").arg(x32);
    QTest::newRow("api_key 10 at the end") << QStringLiteral("url?api_key=0123456789")
                                           << QStringLiteral("url?api_key=xxxxxxxxxx");
    QTest::newRow("ApiKey 40") << QStringLiteral("ApiKey=%1ABCDEFGH").arg(key32)
                               << QStringLiteral("ApiKey=%1ABCDEFGH").arg(x32);
    QTest::newRow("AccessToken") << QStringLiteral("AccessToken=%1").arg(key32)
                                 << QStringLiteral("AccessToken=%1").arg(x32);
    QTest::newRow("AccessToken in JSON") << QStringLiteral("{\"AccessToken\":\"%1\",\"a\":1}").arg(key32)
                                         << QStringLiteral("{\"AccessToken\":\"%1\",\"a\":1}").arg(x32);
    QTest::newRow("token header") << QStringLiteral("X-Halcyonframe-Token=%1").arg(key32)
                                  << QStringLiteral("X-Halcyonframe-Token=%1").arg(x32);
    // arg() fills the lowest-numbered marker, here %1, so the "%3" inside the encoded equals sign
    // stays as it is.
    QTest::newRow("token header url-encoded") << QStringLiteral("h=X-Halcyonframe-Token%3D%1;").arg(key32)
                                              << QStringLiteral("h=X-Halcyonframe-Token%3D%1;").arg(x32);
    // The Z is the 33rd character after the first key, so masking stops before it and the second
    // key is still found.
    QTest::newRow("two occurrences") << QStringLiteral("api_key=%1Z&api_key=%1").arg(key32)
                                     << QStringLiteral("api_key=%1Z&api_key=%1").arg(x32);
    // A separator does not stop the mask. After the first key come "abc", "&", "api_key=" and
    // "def", 3 + 1 + 8 + 3 = 15 characters, fewer than 32, so the second key vanishes under the
    // mask.
    QTest::newRow("overlapping occurrences") << QStringLiteral("api_key=abc&api_key=def")
                                             << QStringLiteral("api_key=xxxxxxxxxxxxxxx");
    QTest::newRow("key right after key") << QStringLiteral("ApiKey=ApiKey=1")
                                         << QStringLiteral("ApiKey=xxxxxxxx");
    QTest::newRow("key at the very end") << QStringLiteral("ends with api_key=") << QStringLiteral("ends with api_key=");
    QTest::newRow("case matters") << QStringLiteral("API_KEY=secret apikey=secret")
                                  << QStringLiteral("API_KEY=secret apikey=secret");
    QTest::newRow("nothing to mask") << QStringLiteral("plain text") << QStringLiteral("plain text");
  }

  void scrub()
  {
    QFETCH(QString, text);
    QFETCH(QString, masked);
    // The text is masked in place, so the same variable is compared afterwards.
    Logging::scrubCredentials(text);
    QCOMPARE(text, masked);
  }

  // No level has been given yet, so this shows the built-in thresholds: the file takes info and
  // above, the console only critical. It has to run before a test that calls setLevel.
  void defaultThresholds()
  {
    StderrCapture console(m_dir.path() + QStringLiteral("/stderr-default"));
    Logging::initialize();
    qDebug("a debug line");
    qInfo("an info line");
    qWarning() << "a warning with" << QStringLiteral("a string");
    qCritical("an error with api_key=0123456789abcdef0123456789abcdefREST");
    const QString consoleText = console.stop();

    // Only errors reach the console, as the bare message, masked.
    QCOMPARE(consoleText, QStringLiteral("an error with api_key=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxREST\n"));

    const QStringList temporary = temporaryLogs();
    QCOMPARE(temporary.size(), 1);
    // Until a rotation, the run is written only to its temporary log; the file with the final name
    // does not exist yet.
    QVERIFY(!QFileInfo::exists(current()));

    bool wellFormed = false;
    const QStringList messages = messagesOf(parseLog(logs() + QLatin1Char('/') + temporary.first(), &wellFormed));
    QVERIFY(wellFormed);
    // Three header lines from initialize() plus the info, warning and critical messages; the debug
    // line is below the file threshold.
    QCOMPARE(messages.size(), 6);
    QCOMPARE(messages.at(0), QStringLiteral("info:Zephyrion starting ver: 2.0.0-dev build date: 2026-11-03"));
    // System name and architecture differ between machines, so only the shape of this line is
    // checked.
    QVERIFY2(QRegularExpression(QStringLiteral("^info:  Running on: .+ \\[.+\\] arch \\S+$")).match(messages.at(1)).hasMatch(),
             qPrintable(messages.at(1)));
    QCOMPARE(messages.at(2), QStringLiteral("info:  Qt Version: " QT_VERSION_STR " [%1]").arg(QSysInfo::buildAbi()));
    // Streaming a QString through qWarning() adds a space and quotes, hence the quoted text in the
    // expected warning.
    QCOMPARE(messages.mid(3), (QStringList{QStringLiteral("info:an info line"),
                                           QStringLiteral("warning:a warning with \"a string\""),
                                           QStringLiteral("critical:an error with api_key=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxREST")}));
  }

  void rotation()
  {
    // A run of its own: a temporary log an earlier test left open is given up first.
    Logging::discard();
    Logging::initialize();
    QVERIFY(!logs().isEmpty());
    QVERIFY(writeFile(current(), "previous run\n"));
    // Fills all ten numbered places, so the rotation has to drop the oldest file. Each file's
    // content names its original number, which makes the shift visible.
    for (int n = 1; n <= 10; ++n)
      QVERIFY(writeFile(current() + QLatin1Char('.') + QString::number(n), "generation " + QByteArray::number(n) + "\n"));
    const QString temporary = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    const QByteArray runSoFar = readFile(temporary);
    QVERIFY(runSoFar.contains("Zephyrion starting ver:"));

    Logging::rotate();
    qCritical("after rotation");

    QStringList expected{kCurrent};
    for (int n = 1; n <= 10; ++n)
      expected << kCurrent + QLatin1Char('.') + QString::number(n);
    expected.sort();
    // Comparing the complete list also shows that no ".11" was created and that the temporary log
    // is gone.
    QCOMPARE(logFiles(), expected);
    QCOMPARE(readFile(current() + QStringLiteral(".1")), QByteArray("previous run\n"));
    // Each file moved up by one: ".2" now holds "generation 1" and ".10" holds "generation 9". The
    // former ".10" was dropped.
    for (int n = 2; n <= 10; ++n)
      QCOMPARE(readFile(current() + QLatin1Char('.') + QString::number(n)),
               "generation " + QByteArray::number(n - 1) + "\n");
    const QByteArray now = readFile(current());
    // The temporary log became the current one with its content kept, so lines written before the
    // rotation, header included, still come first.
    QVERIFY(now.startsWith(runSoFar));
    QVERIFY(now.endsWith("- after rotation\n"));
    QVERIFY(temporaryLogs().isEmpty());

    // A second rotation has no temporary log to take over: the old log moves on and a fresh one is started.
    Logging::rotate();
    qCritical("after the second rotation");
    QCOMPARE(logFiles(), expected);
    QCOMPARE(readFile(current() + QStringLiteral(".1")), now);
    // After two shifts ".1" holds this run's first log, ".2" the previous run and ".3" generation
    // 1, which puts generation 8 in ".10".
    QCOMPARE(readFile(current() + QStringLiteral(".10")), QByteArray("generation 8\n"));
    bool wellFormed = false;
    // The header is written by initialize(), not by rotate(), so the fresh log holds this one line
    // only.
    QCOMPARE(messagesOf(parseLog(current(), &wellFormed)),
             QStringList{QStringLiteral("critical:after the second rotation")});
    QVERIFY(wellFormed);
  }

  void discard()
  {
    QTemporaryDir other;
    // A second instance of another profile; the first profile's files play the running instance.
    const QString runningLogs = logs();
    // Snapshot of the files left by the rotation test. The comparison at the end shows that
    // starting and giving up a further log neither renames nor extends them.
    QMap<QString, QByteArray> running;
    for (const QString& name : logFiles())
      running.insert(name, readFile(runningLogs + QLatin1Char('/') + name));

    Logging::initialize();
    QCOMPARE(temporaryLogs().size(), 1);
    StderrCapture console(m_dir.path() + QStringLiteral("/stderr-discard"));
    Logging::discard();
    qCritical("console only");
    Logging::discard();  // nothing left to give up
    // With the log given up, the message still reaches the console. The file comparison below
    // would reveal it if it had gone to the current log instead.
    QCOMPARE(console.stop(), QStringLiteral("console only\n"));

    QVERIFY(temporaryLogs().isEmpty());
    QCOMPARE(logFiles(), QStringList(running.keys()));
    for (auto it = running.cbegin(); it != running.cend(); ++it)
      QCOMPARE(readFile(runningLogs + QLatin1Char('/') + it.key()), it.value());
  }

  void debugThresholds()
  {
    // setLevel returns the number of the parsed level, the same numbering as parseLevel.
    QCOMPARE(Logging::setLevel(QStringLiteral("debug")), 0);
    StderrCapture console(m_dir.path() + QStringLiteral("/stderr-debug"));
    Logging::initialize();
    qDebug() << "debug with" << QStringLiteral("ApiKey=0123456789abcdef0123456789abcdefZZ");
    // The stored level is not consulted after a level was given.
    Logging::applySettingsLevel(QStringLiteral("error"));
    qDebug("still debug");
    const QString consoleText = console.stop();

    // The console now shows formatted lines.
    QStringList consoleLines = consoleText.split(QLatin1Char('\n'));
    // The text ends with a newline, so split leaves an empty last piece. It must be removed before
    // the loop, where it would not match the line form.
    QCOMPARE(consoleLines.takeLast(), QString());
    static const QRegularExpression form(kLineForm);
    for (const QString& line : consoleLines)
      QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
    QVERIFY(consoleText.contains(QStringLiteral("[debug] unknown @ 0 - debug with \"ApiKey=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxZZ\"\n")));
    QVERIFY(!consoleText.contains(QStringLiteral("0123456789abcdef")));

    bool wellFormed = false;
    const QStringList messages = messagesOf(parseLog(logs() + QLatin1Char('/') + temporaryLogs().value(0), &wellFormed));
    QVERIFY(wellFormed);
    // Index 3 follows the three header lines. The path named is the final log, not the temporary
    // file being written. value() yields an empty string if the line is absent, so the test fails
    // instead of asserting.
    QCOMPARE(messages.value(3), QStringLiteral("debug:Logging to  ") + current());
    QCOMPARE(messages.mid(4), (QStringList{QStringLiteral("debug:debug with \"ApiKey=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxZZ\""),
                                           QStringLiteral("debug:still debug")}));
    // Three header lines, the "Logging to" line and two debug messages: at this level the console
    // shows as many lines as the file.
    QCOMPARE(consoleLines.size(), 6);
    Logging::discard();
  }

  // Lines logged from several threads at once are never torn or interleaved.
  void concurrentLines()
  {
    // Replaces the debug level of the test before. At "warn" the info header is dropped, so the
    // file should hold exactly the workers' 4 * 300 = 1200 lines.
    Logging::setLevel(QStringLiteral("warn"));
    Logging::initialize();
    const QString path = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    const int threads = 4;
    const int perThread = 300;
    std::vector<std::thread> workers;
    {
      StderrCapture console(m_dir.path() + QStringLiteral("/stderr-threads"));
      for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
          // perThread is a constant initialised from a literal, so the lambda may read it without
          // capturing it.
          for (int i = 0; i < perThread; ++i)
            qWarning("thread %d line %d %s", t, i, QByteArray(60, char('a' + t)).constData());
        });
      // All workers are joined before the first check, because a failing check returns from the
      // function and destroying a joinable std::thread terminates the program.
      for (std::thread& worker : workers)
        worker.join();
      const QStringList consoleLines = console.stop().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      QCOMPARE(consoleLines.size(), threads * perThread);
      // One letter followed by 59 repeats of itself: a line mixed from two threads would contain
      // two different letters or have the wrong length.
      static const QRegularExpression whole(QStringLiteral("^thread \\d line \\d+ ([a-d])\\1{59}$"));
      for (const QString& line : consoleLines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    bool wellFormed = false;
    const QList<QPair<QString, QString>> lines = parseLog(path, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(lines.size(), threads * perThread);
    // Holds the next line number expected from each thread. Whole lines of different threads may
    // alternate, but those of one thread must come as 0, 1, 2 and so on.
    QList<int> next(threads, 0);
    static const QRegularExpression body(QStringLiteral("^thread (\\d) line (\\d+) ([a-d])\\3{59}$"));
    for (const auto& line : lines)
    {
      const QRegularExpressionMatch match = body.match(line.second);
      QVERIFY2(match.hasMatch(), qPrintable(line.second));
      const int t = match.captured(1).toInt();
      QCOMPARE(match.captured(2).toInt(), next[t]++);
    }
    Logging::discard();
  }

  // After the temporary log was given up, a rotation has nothing to rename and must not wait on itself.
  void rotateAfterDiscard()
  {
    Logging::initialize();
    Logging::discard();
    // The promise is shared with the detached thread, so it stays alive even if the wait below
    // times out and this function returns first. A joined thread would hang the test run along
    // with a blocked rotate().
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([finished] {
      Logging::rotate();
      finished->set_value();
    }).detach();
    QVERIFY(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    qWarning("after discard and rotation");
    // The rotation must also have opened a new current log, since after discard() there was no
    // file to write to.
    QVERIFY(readFile(current()).endsWith("- after discard and rotation\n"));
  }

  void fatalEndsTheProcess_data()
  {
    QTest::addColumn<bool>("blockLogs");
    QTest::addColumn<QString>("message");
    QTest::newRow("fatal from a thread") << false
                                         << QStringLiteral("stopping AccessToken=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxTAIL");
    QTest::newRow("no temporary log") << true << QStringLiteral("Failed to create temporary log file");
  }

  // The child is a second run of this same executable in its own directory, so its crash leaves
  // this process and its logs untouched.
  void fatalEndsTheProcess()
  {
    QFETCH(bool, blockLogs);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const RunResult result = run(QCoreApplication::applicationFilePath(),
                                 {blockLogs ? QStringLiteral("--blocked-log-probe") : QStringLiteral("--fatal-probe"),
                                  dir.path()},
                                 sandboxEnvironment(dir.path()));
    QVERIFY(result.crashed);
    // Only the end of stderr is compared, so earlier output is allowed, but nothing may follow the
    // fatal message.
    QVERIFY2(result.err.endsWith(message + QLatin1Char('\n')), qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("after the fatal message")));
    QVERIFY(!result.err.contains(QStringLiteral("0123456789abcdef")));

    // Built by hand because the path overrides were set in the child; logs() here refers to this
    // process's own profile.
    const QString logsDir = dir.path() + QStringLiteral("/data/profiles/") + fixtureId('f') + QStringLiteral("/logs");
    if (blockLogs)
    {
      // The blocking file must survive unchanged, and there is no log to inspect in this case.
      QCOMPARE(readFile(logsDir), QByteArray("not a folder"));
      return;
    }
    const QStringList logs = QDir(logsDir).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    const QByteArray text = readFile(logsDir + QLatin1Char('/') + logs.first());
    // The fatal line must be in the file, complete and masked, even though the process ended right
    // after it.
    QVERIFY2(text.endsWith("[fatal] unknown @ 0 - " + message.toUtf8() + "\n"), text.constData());
  }
};

int main(int argc, char** argv)
{
  // Checked before the test run because qExec interprets the arguments itself and would not know
  // these flags. Exactly three arguments are needed: program, flag and the directory to work in.
  if (argc == 3 && (qstrcmp(argv[1], "--fatal-probe") == 0 || qstrcmp(argv[1], "--blocked-log-probe") == 0))
  {
    QCoreApplication app(argc, argv);
    return fatalProbe(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[1], "--blocked-log-probe") == 0);
  }
  QCoreApplication app(argc, argv);
  TestLogging test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
