// Log files left by real starts of the program under an X display: the temporary log becomes the current
// log, ten older generations are kept, and credentials are masked on the console and in the file.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "support/ShellTestSupport.h"

using namespace ShellTest;

namespace
{
// Older generations carry the same name with a number added, from ".1" for the newest to ".10" for
// the oldest.
const QString kCurrent = QStringLiteral("Zephyrion.log");

// One start of the program in a process group of its own, so that the browser engine's helper processes go
// with it.
class RunningProgram
{
public:
  // A failed start is not reported here. It shows up later: waitFor() finds the process not
  // running, and stop() sees a process id of 0 and sends no signal.
  RunningProgram(const QStringList& args, const QProcessEnvironment& env)
  {
    m_process.setProcessEnvironment(env);
    // Runs in the child before the program is executed. setsid() makes the child the leader of a
    // new group whose id equals its own process id, and stop() depends on that when it signals the
    // negative pid.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start(QStringLiteral(ZEPHYRION_BIN), args);
    m_process.waitForStarted(10000);
  }
  ~RunningProgram() { stop(); }

  // Waits until this run's log holds the text (a log from an earlier run does not count), or the program
  // ends, or time is up.
  bool waitFor(const QString& path, const QByteArray& text, const QByteArray& earlier = QByteArray(),
               int timeoutMs = 60000)
  {
    // The text alone is not enough: on a second start the previous run's log already contains
    // "Config directory:" and would match at once. Requiring a change from the earlier content
    // waits for the new log.
    auto done = [&] {
      const QByteArray now = readFile(path);
      return now != earlier && now.contains(text);
    };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs)
    {
      if (done())
        return true;
      // Looks once more after the end, since the text may have been written between the check
      // above and the exit.
      if (m_process.state() == QProcess::NotRunning)
        return done();
      // Serves as the pause between polls and also lets QProcess notice that the program has
      // ended, as no event loop is running here.
      m_process.waitForFinished(100);
    }
    return false;
  }

  // Asks the whole group to end, gives the program five seconds and then kills it. The last signal
  // goes to the group again, for helpers that outlived their leader. A second call finds a process
  // id of 0 and skips all this, so calling it from both errorOutput() and the destructor is
  // harmless.
  void stop()
  {
    // Read before any waiting, because QProcess reports 0 once the process has finished.
    const qint64 pid = m_process.processId();
    if (pid > 0)
    {
      ::kill(-pid_t(pid), SIGTERM);
      if (!m_process.waitForFinished(5000))
        m_process.kill();
      m_process.waitForFinished(5000);
      ::kill(-pid_t(pid), SIGKILL);
    }
    // Reading drains the channel, so text that has been collected must not be replaced by the
    // empty result of a later call.
    if (m_err.isNull())
      m_err = QString::fromLocal8Bit(m_process.readAllStandardError());
  }

  // Ends the program in order to have its complete output, so nothing that needs it running may
  // follow.
  QString errorOutput()
  {
    stop();
    return m_err;
  }

private:
  QProcess m_process;
  QString m_err;
};

QProcessEnvironment displayEnvironment(const QString& root)
{
  QProcessEnvironment env = sandboxEnvironment(root);
  // Chromium's sandbox cannot start in some environments, such as when running as root, and the
  // web engine would then refuse to run.
  env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // The single-instance socket lives in the runtime folder. A private one keeps a test apart from
  // other instances, while two starts given the same root still find each other.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
  QDir().mkpath(root + QStringLiteral("/runtime"));
  QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return env;
}

// A profile on disk that start-up will pick as the default.
bool writeDefaultProfile(const QString& config, const QString& id, const QByteArray& name)
{
  // The name is pasted into the JSON unescaped, so it must not contain quotes or backslashes. The
  // second file, which makes the id the default, is written only if the first one succeeded.
  return writeFile(config + QStringLiteral("/profiles/") + id + QStringLiteral("/profile.json"),
                   "{\"name\": \"" + name + "\"}") &&
         writeFile(config + QStringLiteral("/profiles.json"),
                   QJsonDocument(QJsonObject{{QStringLiteral("defaultProfile"), id}}).toJson());
}

// Sorted by plain string comparison so that the result can be compared with a list sorted the same
// way; there ".10" comes before ".2". A missing folder gives an empty list.
QStringList filesIn(const QString& dir)
{
  QStringList files = QDir(dir).entryList(QDir::Files);
  files.sort();
  return files;
}
}

class TestStartupLogs : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase()
  {
    // Skipping in initTestCase() skips all the test functions, so they need no check of their own.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      QSKIP("Needs an X display: run under xvfb-run");
  }

  void rotationKeepsTenGenerations()
  {
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/cfg");
    const QString id = fixtureId('a');
    QVERIFY(writeDefaultProfile(config, id, "Logs"));
    const QString logs = config + QStringLiteral("/profiles/") + id + QStringLiteral("/logs");
    const QString current = logs + QLatin1Char('/') + kCurrent;
    QVERIFY(writeFile(current, "previous run\n"));
    // With all ten slots filled, a rotation has to drop the oldest. The first run turns "previous
    // run" into .1 and "generation 9" into .10, and "generation 10" disappears. The second run
    // moves these on by one, which leaves "generation 8" in .10.
    for (int n = 1; n <= 10; ++n)
      QVERIFY(writeFile(current + QLatin1Char('.') + QString::number(n), "generation " + QByteArray::number(n) + "\n"));

    // The current log and ten generations make eleven names. The set is the same before and after
    // both runs; only the contents move.
    QStringList expected{kCurrent};
    for (int n = 1; n <= 10; ++n)
      expected << kCurrent + QLatin1Char('.') + QString::number(n);
    expected.sort();

    const QProcessEnvironment env = displayEnvironment(dir.path());
    QByteArray firstRun;
    for (int run = 1; run <= 2; ++run)
    {
      {
        // Taken before the start, so that waitFor() can tell the new log from the one already
        // there. The enclosing block then stops the program before the files are compared, so the
        // log no longer grows while it is read.
        const QByteArray before = readFile(current);
        RunningProgram program({QStringLiteral("--config-dir"), config}, env);
        QVERIFY2(program.waitFor(current, "Config directory:", before), qPrintable(program.errorOutput()));
      }
      QCOMPARE(filesIn(logs), expected);
      const QByteArray log = readFile(current);
      QVERIFY(log.contains("] unknown @ 0 - Zephyrion starting ver: 2.0.0-dev build date: 2026-11-03\n"));
      // The logged folder is that of the chosen profile, not the bare --config-dir value, which
      // also proves that the default profile was picked up.
      QVERIFY(log.contains("Config directory: " + QFile::encodeName(config) + "/profiles/" + id.toLatin1() + "\n"));
      if (run == 1)
      {
        QCOMPARE(readFile(current + QStringLiteral(".1")), QByteArray("previous run\n"));
        QCOMPARE(readFile(current + QStringLiteral(".10")), QByteArray("generation 9\n"));
        // Kept so that the second run can show that a log written by the program itself is rotated
        // byte for byte.
        firstRun = log;
      }
      else
      {
        QCOMPARE(readFile(current + QStringLiteral(".1")), firstRun);
        QCOMPARE(readFile(current + QStringLiteral(".2")), QByteArray("previous run\n"));
        QCOMPARE(readFile(current + QStringLiteral(".10")), QByteArray("generation 8\n"));
      }
    }
  }

  void secondInstanceLeavesTheLogsAlone()
  {
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/cfg");
    const QString id = fixtureId('b');
    QVERIFY(writeDefaultProfile(config, id, "Twice"));
    const QString logs = config + QStringLiteral("/profiles/") + id + QStringLiteral("/logs");
    const QString current = logs + QLatin1Char('/') + kCurrent;
    // Gives the rotation a visible mark: one rotation moves this text to .2, and a wrong second
    // one would move it on to .3.
    QVERIFY(writeFile(current + QStringLiteral(".1"), "older run\n"));

    const QProcessEnvironment env = displayEnvironment(dir.path());
    // Stays in scope to the end of the function, so this instance is still running while the
    // second one starts and while the logs are compared.
    RunningProgram first({QStringLiteral("--config-dir"), config}, env);
    // The failure text stops the program, so it is asked for only on failure.
    if (!first.waitFor(current, "Config directory:"))
      QFAIL(qPrintable(first.errorOutput()));
    const QStringList filesBefore = filesIn(logs);
    const QByteArray currentBefore = readFile(current);
    const QByteArray olderBefore = readFile(current + QStringLiteral(".2"));
    QCOMPARE(olderBefore, QByteArray("older run\n")); // the running instance's own rotation moved it

    // The same configuration and environment lead this start to the first instance. Finding one
    // already running counts as success, hence exit code 0.
    const RunResult second = run(QStringLiteral(ZEPHYRION_BIN), {QStringLiteral("--config-dir"), config}, env);
    QVERIFY2(!second.crashed, qPrintable(second.err));
    QCOMPARE(second.exitCode, 0);

    // No rotation, no temporary log left behind, the running instance's log only ever grows.
    QCOMPARE(filesIn(logs), filesBefore);
    QCOMPARE(readFile(current + QStringLiteral(".2")), olderBefore);
    // The first instance may still be writing, so the old content is required as a prefix and not
    // as the whole file. The next check looks only at what was added, because the old part holds
    // the first instance's own start line.
    QVERIFY(readFile(current).startsWith(currentBefore));
    QVERIFY(!readFile(current).mid(currentBefore.size()).contains("Zephyrion starting ver:"));
  }

  // A start that fails before rotation (here: the single-instance socket cannot listen) leaves its lines in
  // the profile's current log, after the last run's, and no temporary log behind.
  void failedStartsKeepTheirLines()
  {
    QTemporaryDir root;
    const QMap<QString, QString> own{{"XDG_DATA_HOME", root.filePath("data")},
                                     {"XDG_RUNTIME_DIR", root.filePath("runtime")}};
    QCOMPARE(runProgram({"--create-profile", "Failing"}, own).exitCode, 0);
    // The id is generated by the program, so it is read back from the folder name; exactly one
    // profile may exist for that to be unambiguous.
    const QStringList ids = QDir(root.filePath("data/Zephyrion/profiles")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(ids.size(), 1);
    const QString logs = root.filePath("data/Zephyrion/profiles/") + ids.first() + QStringLiteral("/logs");
    const QString current = logs + QLatin1Char('/') + kCurrent;
    QVERIFY(writeFile(current, "the last run\n"));
    QVERIFY(QDir().mkpath(root.filePath("runtime/marlowen-desktop.Failing.singleton/x")));
    QVERIFY(QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Two failing starts show that lines are appended: the start line and the fatal line each
    // occur once after the first start and twice after the second, always behind the last run's
    // text.
    for (int start = 1; start <= 2; ++start)
    {
      QString err;
      QVERIFY2(runIntoFatalDialog({"--profile", "Failing"}, &err, own), qPrintable(err));
      QCOMPARE(filesIn(logs), QStringList{kCurrent});
      const QByteArray log = readFile(current);
      QVERIFY2(log.startsWith("the last run\n"), log.left(200).constData());
      QCOMPARE(log.count("] unknown @ 0 - Zephyrion starting ver: "), start);
      QCOMPARE(log.count("[critical] unknown @ 0 - Unhandled FatalException: Failed to listen to uniqueApp socket: "),
               start);
    }
  }

  void credentialsAreMasked()
  {
    QTemporaryDir dir;
    // The data path reaches the log in the "Logging to" and "Config directory:" lines.
    const QStringList keys = {QStringLiteral("api_key="), QStringLiteral("ApiKey="), QStringLiteral("AccessToken="),
                              QStringLiteral("X-Halcyonframe-Token="), QStringLiteral("X-Halcyonframe-Token%3D")};
    QString parent = dir.path();
    // Grows in step with the real path and holds what the log should show in its place: the keys
    // stay readable and the values become x characters.
    QString maskedParent = dir.path();
    QStringList secrets;
    for (int i = 0; i < keys.size(); ++i)
    {
      // "SECRET" and one digit make 7 characters, and 25 more give 32, the length of the mask
      // below. The digit tells the secrets apart and holds this length only for fewer than eleven
      // keys.
      const QString secret = QStringLiteral("SECRET%1").arg(i) + QString(25, QLatin1Char('k'));
      QCOMPARE(secret.size(), 32);
      secrets << secret;
      parent += QLatin1Char('/') + keys[i] + secret;
      maskedParent += QLatin1Char('/') + keys[i] + QString(32, QLatin1Char('x'));
    }
    QVERIFY(QDir().mkpath(parent));
    const QString config = parent + QStringLiteral("/cfg");

    QString err;
    QString current;
    {
      RunningProgram program(
        {QStringLiteral("--config-dir"), config, QStringLiteral("--log-level"), QStringLiteral("debug")},
        displayEnvironment(dir.path()));
      QElapsedTimer timer;
      timer.start();
      // The program creates the profile and its id during this start, so the log's path is known
      // only once the profile folder appears.
      while (current.isEmpty() && timer.elapsed() < 30000)
      {
        const QStringList profiles =
          QDir(config + QStringLiteral("/profiles")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (!profiles.isEmpty())
          current = config + QStringLiteral("/profiles/") + profiles.first() + QStringLiteral("/logs/") + kCurrent;
        else
          QTest::qWait(100);
      }
      QVERIFY(!current.isEmpty());
      QVERIFY2(program.waitFor(current, "Config directory:"), qPrintable(program.errorOutput()));
      // Stops the program, so both the console text and the log file are final from here on.
      err = program.errorOutput();
    }

    const QString log = QString::fromUtf8(readFile(current));
    // The folder ends in "<id>/logs", so the second section from the end is the id.
    const QString id = QFileInfo(current).dir().absolutePath().section(QLatin1Char('/'), -2, -2);
    QVERIFY(log.contains(QStringLiteral("Config directory: %1/cfg/profiles/%2\n").arg(maskedParent, id)));
    // The three values must go into a single arg() call. The masked path contains "%3D", and with
    // chained calls its "%3" would be taken for a placeholder and replaced.
    QVERIFY(log.contains(QStringLiteral("[debug] unknown @ 0 - Logging to  %1/cfg/profiles/%2/logs/%3\n")
                           .arg(maskedParent, id, kCurrent)));

    // With the debug level the console carries the handler's formatted lines; none of them leaks a secret.
    static const QRegularExpression handlerLine(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[\\w+\\] unknown @ 0 - "));
    int consoleLines = 0;
    bool sawLoggingTo = false;
    for (const QString& line : err.split(QLatin1Char('\n')))
    {
      // Lines printed by other sources, such as the browser engine, do not have the handler's
      // format and are not judged.
      if (!handlerLine.match(line).hasMatch())
        continue;
      ++consoleLines;
      sawLoggingTo = sawLoggingTo || line.contains(QStringLiteral("Logging to  ") + maskedParent);
      for (const QString& secret : secrets)
        QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    // Without a minimum the loop above would also pass if no line had matched the pattern at all.
    QVERIFY(consoleLines >= 4);
    QVERIFY(sawLoggingTo);
    for (const QString& secret : secrets)
      QVERIFY2(!log.contains(secret), qPrintable(secret));
    // A start at the debug level is logged whole: the bound on log lines drops none of it.
    QVERIFY(!log.contains(QStringLiteral("log lines dropped")));
  }
};

// No GUI application is needed here, because the windows belong to the child processes.
QTEST_GUILESS_MAIN(TestStartupLogs)
#include "tst_startup_logs.moc"
