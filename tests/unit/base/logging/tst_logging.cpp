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
#include <unistd.h>

#include "support/ShellTestSupport.h"
#include "base/app/FatalException.h"
#include "support/TmpfsMount.h"
#include "base/paths/AppPaths.h"
#include "base/logging/LogLine.h"
#include "base/logging/Logging.h"
#include "base/profiles/ProfileManager.h"

using namespace ShellTest;

namespace
{
// The first capture is the type, the second the message. The form is anchored at both ends, so
// text before the date or a missing separator makes a line malformed.
const QString kLineForm = QStringLiteral(
  "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(debug|info|warning|critical|fatal)\\] unknown @ 0 - (.*)$");

// Splits a log file into (type, message) pairs; a line of any other form fails the test.
QList<QPair<QString, QString>> parseLog(const QString& path, bool* wellFormed)
{
  // Static, so the pattern is compiled once although many tests parse large logs.
  static const QRegularExpression form(kLineForm);
  QList<QPair<QString, QString>> lines;
  *wellFormed = true;
  QString text = QString::fromUtf8(readFile(path));
  // Only the final line end goes. A blank line inside the log stays in the split as an empty
  // string and counts as malformed, so a stray line break is noticed.
  if (text.endsWith(QLatin1Char('\n')))
    text.chop(1);
  // Splitting an empty text gives one empty entry, which would be taken for a malformed line. An
  // empty log is therefore well-formed with no lines.
  if (text.isEmpty())
    return lines;
  for (const QString& line : text.split(QLatin1Char('\n')))
  {
    const QRegularExpressionMatch match = form.match(line);
    // Parsing goes on after a bad line so that each one is reported. The caller learns of it
    // through the flag alone and has to check it, since the returned list simply lacks the line.
    if (!match.hasMatch())
    {
      qWarning("malformed log line: %s", qPrintable(line));
      *wellFormed = false;
      continue;
    }
    lines << qMakePair(match.captured(1), match.captured(2));
  }
  return lines;
}

// Joins each pair as "type:message", for example "info:an info line", so that a whole log can be
// compared with one string list.
QStringList messagesOf(const QList<QPair<QString, QString>>& lines)
{
  QStringList messages;
  for (const auto& line : lines)
    messages << line.first + QLatin1Char(':') + line.second;
  return messages;
}

// Points the data and cache folders into dir and makes a fixture profile active there. The logs
// folder follows the active profile, so a test that switches profiles has to switch back to 'a'
// for the tests after it.
void activateProfileIn(const QString& dir, char digit)
{
  // The overrides come before the profile is used, because its data path is derived from them; in
  // the other order profile.json would be written under the previous data folder.
  AppPaths::setDataDirOverride(dir + QStringLiteral("/data"));
  AppPaths::setCacheDirOverride(dir + QStringLiteral("/cache"));
  const Profile profile(fixtureId(digit));
  writeFile(profile.dataPath(QStringLiteral("profile.json")), "{\"name\": \"Log\"}");
  ProfileManager::instance()->setActiveProfile(profile);
}

// Child modes, run from a copy of this program: a fatal message (alone or after a flood) and a logs folder
// that cannot be used.
int fatalProbe(const QString& dir, bool blockLogs, bool flood = false)
{
  activateProfileIn(dir, 'f');
  if (blockLogs)
  {
    // The folder has to go first, since a plain file cannot take the name of an existing folder.
    // With the file in its place, no log can be created below that path.
    QDir(Logging::logsDir()).removeRecursively();
    writeFile(Logging::logsDir(), "not a folder");
  }
  try
  {
    Logging::initialize();
  }
  catch (const FatalException& error)
  {
    std::fprintf(stderr, "FatalException: %s\n", error.message.toLocal8Bit().constData());
    // The parent test looks for exactly this code. It differs from 0, which means the probe ran to
    // its end, and from a crash, which is how the fatal message ends.
    return 5;
  }
  if (flood)
  {
    // Warnings share a budget of 5000 lines with the three start lines, so 4997 of these are
    // written and 1003 dropped. The parent test expects that number.
    for (int i = 0; i < 6000; ++i)
      qWarning("flood %d", i);
    // Errors have their own budget of 1000 lines, so 100 of these 1100 are dropped and counted
    // apart from the warnings.
    for (int i = 0; i < 1100; ++i)
      qCritical("error flood %d", i);
  }
  // The fatal message comes from a second thread to show that it ends the whole process, not just
  // its thread. The token is there to prove that masking also applies to the last line.
  std::thread([] { qFatal("stopping AccessToken=0123456789abcdef0123456789abcdefTAIL"); }).join();
  // Reached only if the fatal message returned. The parent test checks that this text never
  // appears.
  qCritical("after the fatal message");
  return 0;
}

// The current log's name. Older generations carry the same name with ".1" (newest) to ".10"
// (oldest) appended.
const QString kCurrent = QStringLiteral("Zephyrion.log");
// The size one log file may reach.
const qint64 kMaxFileBytes = 10 * 1024 * 1024;
}

// Qt Test runs the slots in the order they are declared, and level, open log and active profile
// carry over between them. Moving a slot can change what a later one finds: discard(), for
// instance, needs the files rotation() leaves behind.
class TestLogging : public QObject
{
  Q_OBJECT

private:
  // Lives as long as the test object. It holds profile 'a' and the captured console texts, so logs
  // written by one test are still there for the next.
  QTemporaryDir m_dir;

  QString logs() const { return Logging::logsDir(); }
  QString current() const { return logs() + QLatin1Char('/') + kCurrent; }
  // Lists every file in the folder, temporary logs included, so comparing it with an expected list
  // also proves that no temporary log is left. The sort is by text, with ".10" before ".2", and
  // expected lists have to be sorted the same way.
  QStringList logFiles() const
  {
    QStringList files = QDir(logs()).entryList(QDir::Files);
    files.sort();
    return files;
  }
  // Each question mark stands for exactly one character, so only names with a six-character unique
  // part match.
  QStringList temporaryLogs() const
  {
    return QDir(logs()).entryList({QStringLiteral("marlowen-desktop-??????.log")}, QDir::Files);
  }

private Q_SLOTS:
  void initTestCase()
  {
    // Set before the profile is activated, so that a path not covered by the overrides still ends
    // up in the test's own folder and not in the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdg-data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdg-cache")));
    // A pattern from the caller's environment could change how Qt formats messages, and the exact
    // comparisons below would then depend on the machine.
    qunsetenv("QT_MESSAGE_PATTERN");
    activateProfileIn(m_dir.path(), 'a');
  }

  // Names match exactly, in case and without trimming, and anything else gives -1. The name is
  // "warn" although the log lines print "[warning]", so the printed type is not accepted as a
  // level.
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

  // Outside text inside a message of ours: one line, cut, and what was cut said.
  void excerpt_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "alsa/default"
                           << "alsa/default";
    // 64 characters is the longest text shown whole; the next row has 65 + 4 = 69, so 64 are kept
    // and 5 are reported as cut.
    QTest::newRow("exactly the most") << QString(64, 'a') << QString(64, 'a');
    QTest::newRow("longer") << QString(65, 'a') + "tail" << QString(64, 'a') + " [cut: 5 more characters]";
    QTest::newRow("line break") << "a\nFAKE [warn] line"
                                << "a\\nFAKE [warn] line";
  }

  void excerpt()
  {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(LogLine::excerpt(text), shown);
  }

  // In these rows a masked character is replaced by one x, so the text keeps its length. After the
  // plain key names at most 32 characters are masked, whatever they are; header values and quoted
  // tokens are masked to their end.
  void scrub_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");
    const QString key32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString x32(32, QLatin1Char('x'));
    QTest::newRow("api_key 32") << QStringLiteral("GET /Items?api_key=%1&x=1").arg(key32)
                                << QStringLiteral("GET /Items?api_key=%1&x=1").arg(x32);
    QTest::newRow("api_key 10 at the end")
      << QStringLiteral("url?api_key=0123456789") << QStringLiteral("url?api_key=xxxxxxxxxx");
    // The value has 40 characters and only the first 32 are masked, so the last eight stay
    // readable.
    QTest::newRow("ApiKey 40") << QStringLiteral("ApiKey=%1ABCDEFGH").arg(key32)
                               << QStringLiteral("ApiKey=%1ABCDEFGH").arg(x32);
    QTest::newRow("AccessToken") << QStringLiteral("AccessToken=%1").arg(key32)
                                 << QStringLiteral("AccessToken=%1").arg(x32);
    QTest::newRow("AccessToken in JSON") << QStringLiteral("{\"AccessToken\":\"%1\",\"a\":1}").arg(key32)
                                         << QStringLiteral("{\"AccessToken\":\"%1\",\"a\":1}").arg(x32);
    QTest::newRow("token header") << QStringLiteral("X-Halcyonframe-Token=%1").arg(key32)
                                  << QStringLiteral("X-Halcyonframe-Token=%1").arg(x32);
    // One call of arg() replaces only the lowest-numbered marker, here "%1". The "%3D" is left as
    // it stands, which is what lets a percent-encoded text be written in the same literal.
    QTest::newRow("token header url-encoded") << QStringLiteral("h=X-Halcyonframe-Token%3D%1;").arg(key32)
                                              << QStringLiteral("h=X-Halcyonframe-Token%3D%1;").arg(x32);
    QTest::newRow("two occurrences") << QStringLiteral("api_key=%1Z&api_key=%1").arg(key32)
                                     << QStringLiteral("api_key=%1Z&api_key=%1").arg(x32);
    // The mask does not stop at "&". The 15 characters after the first "api_key=" are fewer than
    // 32, so they are all masked, the second key name included.
    QTest::newRow("overlapping occurrences")
      << QStringLiteral("api_key=abc&api_key=def") << QStringLiteral("api_key=xxxxxxxxxxxxxxx");
    // The second "ApiKey=1" counts as the value of the first key: eight characters, eight x.
    QTest::newRow("key right after key") << QStringLiteral("ApiKey=ApiKey=1") << QStringLiteral("ApiKey=xxxxxxxx");
    // A key name with no value after it must not make the masking read past the end of the text.
    QTest::newRow("key at the very end") << QStringLiteral("ends with api_key=")
                                         << QStringLiteral("ends with api_key=");
    QTest::newRow("any letter case") << QStringLiteral("API_KEY=%1|apikey=%1|X-HALCYONFRAME-TOKEN=%1").arg(key32)
                                     << QStringLiteral("API_KEY=%1|apikey=%1|X-HALCYONFRAME-TOKEN=%1").arg(x32);
    QTest::newRow("mixed case, short") << QStringLiteral("Api_Key=%1 x").arg(key32)
                                       << QStringLiteral("Api_Key=%1 x").arg(x32);
    QTest::newRow("percent-encoded") << QStringLiteral("u=%2Fx%3Fapi_key%3D%1&n=1").arg(key32)
                                     << QStringLiteral("u=%2Fx%3Fapi_key%3D%1&n=1").arg(x32);
    QTest::newRow("percent-encoded, lower hex")
      << QStringLiteral("accesstoken%3d%1").arg(key32) << QStringLiteral("accesstoken%3d%1").arg(x32);
    QTest::newRow("JSON with blanks") << QStringLiteral("{\"accessToken\": \"%1\"}").arg(key32)
                                      << QStringLiteral("{\"accessToken\": \"%1\"}").arg(x32);
    // The header forms a page can log with a request it made: the whole value goes.
    QTest::newRow("token header line") << QStringLiteral("X-Halcyonframe-Token: %1").arg(key32)
                                       << QStringLiteral("X-Halcyonframe-Token: %1").arg(x32);
    // A header value has no limit of 32: the six extra characters are masked too. The mask ends at
    // the line break, and the next header stays readable.
    QTest::newRow("token header, long value, then another header")
      << QStringLiteral("X-Halcyonframe-Token:%1LONGER\r\nAccept: */*").arg(key32)
      << QStringLiteral("X-Halcyonframe-Token:%1xxxxxx\r\nAccept: */*").arg(x32);
    // Blanks around the colon are kept and are not masked, and the value ends at the comma.
    QTest::newRow("token header, any letter case")
      << QStringLiteral("x-halcyonframe-token :  abc, next") << QStringLiteral("x-halcyonframe-token :  xxx, next");
    // Only the quoted Token value is masked, all 34 characters of it. The client, device and
    // version stay in the log for diagnosis.
    QTest::newRow("authorization header")
      << QStringLiteral("Authorization: MediaBrowser Client=\"Web\", DeviceId=\"d1\", Token=\"%1ab\", Version=\"1\"")
           .arg(key32)
      << QStringLiteral("Authorization: MediaBrowser Client=\"Web\", DeviceId=\"d1\", Token=\"%1xx\", Version=\"1\"")
           .arg(x32);
    QTest::newRow("authorization value alone, lower case")
      << QStringLiteral("MediaBrowser token=\"short\"") << QStringLiteral("MediaBrowser token=\"xxxxx\"");
    // A header map the page stringified, or a text the debug stream quoted: the quotes are escaped.
    QTest::newRow("authorization inside a JSON text")
      << QStringLiteral("{\"Authorization\":\"MediaBrowser Client=\\\"Web\\\", Token=\\\"%1\\\"\"}").arg(key32)
      << QStringLiteral("{\"Authorization\":\"MediaBrowser Client=\\\"Web\\\", Token=\\\"%1\\\"\"}").arg(x32);
    // Without a closing quote the mask runs to the end of the text, so a message that was cut off
    // inside a token does not show the part that is left.
    QTest::newRow("a quoted token without an end") << QStringLiteral("Token=\"abc") << QStringLiteral("Token=\"xxx");
    // The "s" after "api_key" means no key name is followed by its separator here, and a bare
    // "token=" without quotes is not one of the masked forms.
    QTest::newRow("a name that only ends alike")
      << QStringLiteral("my_api_keys=1 token=2") << QStringLiteral("my_api_keys=1 token=2");
    QTest::newRow("nothing to mask") << QStringLiteral("plain text") << QStringLiteral("plain text");
  }

  void scrub()
  {
    QFETCH(QString, text);
    QFETCH(QString, masked);
    // The text is changed in place, so the fetched copy is both input and result.
    Logging::scrubCredentials(text);
    QCOMPARE(text, masked);
  }

  void defaultThresholds()
  {
    // The capture starts before initialize(), so anything start-up prints to the console would
    // show up in the comparison below.
    StderrCapture console(m_dir.path() + QStringLiteral("/stderr-default"));
    Logging::initialize();
    qDebug("a debug line");
    qInfo("an info line");
    // The debug stream puts quotes around a QString, and the expected line below contains them.
    qWarning() << "a warning with" << QStringLiteral("a string");
    qCritical("an error with api_key=0123456789abcdef0123456789abcdefREST");
    const QString consoleText = console.stop();

    // Only errors reach the console, as the bare message, masked.
    QCOMPARE(consoleText, QStringLiteral("an error with api_key=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxREST\n"));

    const QStringList temporary = temporaryLogs();
    QCOMPARE(temporary.size(), 1);
    // initialize() writes to a temporary log only. The current log is not touched before rotate(),
    // because another instance may still be writing it.
    QVERIFY(!QFileInfo::exists(current()));

    bool wellFormed = false;
    const QStringList messages = messagesOf(parseLog(logs() + QLatin1Char('/') + temporary.first(), &wellFormed));
    QVERIFY(wellFormed);
    // Three start lines plus the info, warning and critical message. The debug line is missing
    // because the default threshold for the file is info.
    QCOMPARE(messages.size(), 6);
    QCOMPARE(messages.at(0), QStringLiteral("info:Zephyrion starting ver: 2.0.0-dev build date: 2026-11-03"));
    // System name and architecture differ between machines, so only the shape of this line is
    // checked.
    QVERIFY2(
      QRegularExpression(QStringLiteral("^info:  Running on: .+ \\[.+\\] arch \\S+$")).match(messages.at(1)).hasMatch(),
      qPrintable(messages.at(1)));
    QCOMPARE(messages.at(2), QStringLiteral("info:  Qt Version: " QT_VERSION_STR " [%1]").arg(QSysInfo::buildAbi()));
    QCOMPARE(messages.mid(3),
             (QStringList{QStringLiteral("info:an info line"), QStringLiteral("warning:a warning with \"a string\""),
                          QStringLiteral("critical:an error with api_key=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxREST")}));
  }

  void rotation()
  {
    // A run of its own: a temporary log an earlier test left open is given up first.
    Logging::discard();
    Logging::initialize();
    QVERIFY(!logs().isEmpty());
    // The current log and all ten generations exist beforehand, each with its own content, so that
    // every move of the rotation can be followed by what a file contains.
    QVERIFY(writeFile(current(), "previous run\n"));
    for (int n = 1; n <= 10; ++n)
      QVERIFY(
        writeFile(current() + QLatin1Char('.') + QString::number(n), "generation " + QByteArray::number(n) + "\n"));
    // The name has to be read before rotate(), which renames the temporary log.
    const QString temporary = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    const QByteArray runSoFar = readFile(temporary);
    QVERIFY(runSoFar.contains("Zephyrion starting ver:"));

    // Each file moves up one number and the content of the old ".10" is dropped: "previous run"
    // goes to ".1", "generation 1" to ".2" and "generation 9" to ".10". Then the temporary log
    // takes the free name.
    Logging::rotate();
    qCritical("after rotation");

    QStringList expected{kCurrent};
    for (int n = 1; n <= 10; ++n)
      expected << kCurrent + QLatin1Char('.') + QString::number(n);
    expected.sort();
    QCOMPARE(logFiles(), expected);
    QCOMPARE(readFile(current() + QStringLiteral(".1")), QByteArray("previous run\n"));
    for (int n = 2; n <= 10; ++n)
      QCOMPARE(readFile(current() + QLatin1Char('.') + QString::number(n)),
               "generation " + QByteArray::number(n - 1) + "\n");
    const QByteArray now = readFile(current());
    // The current log begins with the lines logged before the rotation and goes on with the new
    // one, so the start of a run is not lost.
    QVERIFY(now.startsWith(runSoFar));
    QVERIFY(now.endsWith("- after rotation\n"));
    QVERIFY(temporaryLogs().isEmpty());

    // A second rotation has no temporary log to take over: the old log moves on and a fresh one is started.
    Logging::rotate();
    qCritical("after the second rotation");
    QCOMPARE(logFiles(), expected);
    QCOMPARE(readFile(current() + QStringLiteral(".1")), now);
    // Two rotations have moved each file up by two, so ".10" now holds what began as ".8".
    QCOMPARE(readFile(current() + QStringLiteral(".10")), QByteArray("generation 8\n"));
    bool wellFormed = false;
    // The fresh log has no start lines; those are written by initialize(), not by rotate().
    QCOMPARE(messagesOf(parseLog(current(), &wellFormed)),
             QStringList{QStringLiteral("critical:after the second rotation")});
    QVERIFY(wellFormed);
  }

  void discard()
  {
    QTemporaryDir other;
    // A second instance of another profile; the first profile's files play the running instance.
    const QString runningLogs = logs();
    // A map keeps its keys sorted, so they can be compared directly with the sorted list of
    // logFiles() below.
    QMap<QString, QByteArray> running;
    for (const QString& name : logFiles())
      running.insert(name, readFile(runningLogs + QLatin1Char('/') + name));

    // Creates a new temporary log beside the current log that the rotation test left in use, as a
    // second instance would.
    Logging::initialize();
    QCOMPARE(temporaryLogs().size(), 1);
    StderrCapture console(m_dir.path() + QStringLiteral("/stderr-discard"));
    Logging::discard();
    // After discard() there is no log file to write to, but an error still reaches the console.
    // The files compared below prove it did not end up in the first instance's log.
    qCritical("console only");
    Logging::discard(); // nothing left to give up
    QCOMPARE(console.stop(), QStringLiteral("console only\n"));

    QVERIFY(temporaryLogs().isEmpty());
    QCOMPARE(logFiles(), QStringList(running.keys()));
    for (auto it = running.cbegin(); it != running.cend(); ++it)
      QCOMPARE(readFile(runningLogs + QLatin1Char('/') + it.key()), it.value());
  }

  void debugThresholds()
  {
    // The return value is the parsed level. The level stays set for the rest of the process, so
    // later tests set their own.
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
    // The text ends in a line break, so the split leaves an empty last entry. Checking and
    // removing it proves the last line was complete and keeps it out of the form check.
    QCOMPARE(consoleLines.takeLast(), QString());
    static const QRegularExpression form(kLineForm);
    for (const QString& line : consoleLines)
      QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
    QVERIFY(consoleText.contains(
      QStringLiteral("[debug] unknown @ 0 - debug with \"ApiKey=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxZZ\"\n")));
    QVERIFY(!consoleText.contains(QStringLiteral("0123456789abcdef")));

    bool wellFormed = false;
    const QStringList messages = messagesOf(
      parseLog(logs() + QLatin1Char('/') + temporaryLogs().value(0), &wellFormed));
    QVERIFY(wellFormed);
    // Index 3 follows the three start lines. The line names the current log although it is itself
    // written to the temporary one, since that is the name the log will have after rotate().
    QCOMPARE(messages.value(3), QStringLiteral("debug:Logging to  ") + current());
    QCOMPARE(messages.mid(4),
             (QStringList{QStringLiteral("debug:debug with \"ApiKey=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxZZ\""),
                          QStringLiteral("debug:still debug")}));
    // Three start lines, the "Logging to" line and two debug messages: at this level the console
    // shows the same lines as the file.
    QCOMPARE(consoleLines.size(), 6);
    Logging::discard();
  }

  // Lines logged from several threads at once are never torn or interleaved.
  void concurrentLines()
  {
    // At this level the info start lines are left out, so the file holds the threads' lines and
    // nothing else. The 1200 lines stay below the limit of 5000, so none may be missing.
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
          for (int i = 0; i < perThread; ++i)
            qWarning("thread %d line %d %s", t, i, QByteArray(60, char('a' + t)).constData());
        });
      for (std::thread& worker : workers)
        worker.join();
      const QStringList consoleLines = console.stop().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      QCOMPARE(consoleLines.size(), threads * perThread);
      // The back reference demands 60 equal letters. Each thread has a letter of its own, so a
      // line with parts of two threads cannot match.
      static const QRegularExpression whole(QStringLiteral("^thread \\d line \\d+ ([a-d])\\1{59}$"));
      for (const QString& line : consoleLines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    bool wellFormed = false;
    const QList<QPair<QString, QString>> lines = parseLog(path, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(lines.size(), threads * perThread);
    // The next line number expected from each thread. Threads may mix in any order, but the lines
    // of one thread have to appear in the order it logged them, without gaps.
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

  // Whatever a caller hands the handler, the line it writes is one line of bounded length.
  void boundedLines_data()
  {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    // The limit counts the UTF-16 units kept of the message; the note about the cut comes on top
    // of it.
    const qsizetype limit = 16 * 1024;
    QTest::newRow("an ordinary line") << QStringLiteral("Loading \"http://host/a b\"\tnow")
                                      << QStringLiteral("Loading \"http://host/a b\"\tnow");
    QTest::newRow("the longest whole line") << QString(limit, QLatin1Char('k')) << QString(limit, QLatin1Char('k'));
    // "load: " takes 6 of the 16384 characters, so 16378 of the address remain. The note reports
    // the rest: 16777222 - 16384 = 16760838.
    QTest::newRow("a 16 MiB address")
      << QStringLiteral("load: ") + QString(16 * 1024 * 1024, QLatin1Char('u'))
      << QStringLiteral("load: ") + QString(limit - 6, QLatin1Char('u')) +
           QStringLiteral(" [cut: %1 more characters]").arg(16 * 1024 * 1024 + 6 - limit);
    QTest::newRow("a forged line") << QStringLiteral("ok\n2026-12-26 09:00:00.000 [critical] unknown @ 0 - forged")
                                   << QStringLiteral("ok\\n2026-12-26 09:00:00.000 [critical] unknown @ 0 - forged");
    // Control and direction characters are written out as visible text so that a terminal does not
    // act on them. Tab and quotes pass unchanged, as the first row shows.
    QTest::newRow("terminal controls") << QStringLiteral("a\r\x1b[2Jb\u009b1m\u202e")
                                       << QStringLiteral("a\\r\\x1b[2Jb\\u009b1m\\u202e");
    // A cut never splits a character in two.
    QTest::newRow("a pair of surrogates at the cut")
      << QString(limit - 1, QLatin1Char('a')) + QString::fromUtf8("\U0001F600")
      << QString(limit - 1, QLatin1Char('a')) + QStringLiteral(" [cut: 2 more characters]");
  }

  void boundedLines()
  {
    QFETCH(QString, message);
    QFETCH(QString, written);
    Logging::setLevel(QStringLiteral("warn"));
    Logging::initialize();
    const QString path = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    const qint64 before = QFileInfo(path).size();
    {
      StderrCapture console(m_dir.path() + QStringLiteral("/stderr-bounded"));
      // With noquote() the stream passes the text on as it is; otherwise it would add quotes and
      // escape characters itself, and the handler's own escaping would not be tested.
      qWarning().noquote() << message;
      QCOMPARE(console.stop(), written + QLatin1Char('\n'));
    }
    bool wellFormed = false;
    const QList<QPair<QString, QString>> lines = parseLog(path, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().second, written);
    // Even for the 16 MiB message the file may grow by less than 48 KiB, so the cut happens before
    // writing.
    QVERIFY(QFileInfo(path).size() - before < 3 * 16 * 1024);
    Logging::discard();
  }

  // A flood from any caller is cut down to a bounded rate and counted; errors have a budget of their own,
  // so other lines never crowd them out, and what is dropped of them is told as an error.
  void floodIsBoundedAndCounted()
  {
    Logging::setLevel(QStringLiteral("warn"));
    Logging::initialize();
    const QString path = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    const int flood = 20000;
    const int errorFlood = 3000;
    {
      StderrCapture console(m_dir.path() + QStringLiteral("/stderr-flood"));
      for (int i = 0; i < flood; ++i)
      {
        qWarning("flood line %d %s", i, QByteArray(80, 'f').constData());
        // Twenty errors, numbered 0 to 19, are spread through the warnings. Most come when the
        // warnings' budget is long used up, which shows that the two budgets are separate.
        if (i % 1000 == 999)
          qCritical("error %d amid the flood", i / 1000);
      }
      for (int i = 0; i < errorFlood; ++i)
        qCritical("error flood %d", i);
      // The next window lets lines through again, each kind after the count of what it lost.
      Logging::advanceClock(10500);
      qWarning("after the flood");
      qCritical("after the error flood");
    }

    bool wellFormed = false;
    const QList<QPair<QString, QString>> lines = parseLog(path, &wellFormed);
    QVERIFY(wellFormed);
    // The second capture is "error " or empty. The tail check below uses it to turn a note into "N
    // error dropped" or "N dropped", since the exact numbers depend on what was logged earlier in
    // the window.
    static const QRegularExpression dropped(QStringLiteral("^(\\d+) (error )?log lines dropped \\(too many\\)$"));
    int floodWritten = 0;
    int amidWritten = 0;
    int errorsWritten = 0;
    QStringList tail;
    for (const auto& line : lines)
    {
      floodWritten += line.second.startsWith(QStringLiteral("flood line ")) ? 1 : 0;
      amidWritten += line.second.endsWith(QStringLiteral("amid the flood")) ? 1 : 0;
      errorsWritten += line.second.startsWith(QStringLiteral("error flood ")) ? 1 : 0;
    }
    for (qsizetype i = qMax(qsizetype(0), lines.size() - 4); i < lines.size(); ++i)
      tail << lines.at(i).first + QLatin1Char(':') +
                QString(lines.at(i).second).replace(dropped, QStringLiteral("N \\2dropped"));
    QCOMPARE(tail, (QStringList{QStringLiteral("warning:N dropped"), QStringLiteral("warning:after the flood"),
                                QStringLiteral("critical:N error dropped"),
                                QStringLiteral("critical:after the error flood")}));

    QVERIFY2(floodWritten > 0 && floodWritten <= 5000, qPrintable(QString::number(floodWritten)));
    // Written plus dropped has to give the whole flood: with 4990 lines written, the note must say
    // 15010. The note is the fourth line from the end, just before the first warning that got
    // through.
    QCOMPARE(floodWritten + dropped.match(lines.at(lines.size() - 4).second).captured(1).toInt(), flood);
    // All twenty errors are written, because they come before the error flood and so find their
    // own budget still unused.
    QCOMPARE(amidWritten, flood / 1000);
    QVERIFY2(errorsWritten > 0 && errorsWritten <= 1000, qPrintable(QString::number(errorsWritten)));
    QCOMPARE(errorsWritten + dropped.match(lines.at(lines.size() - 2).second).captured(1).toInt(), errorFlood);
    // About 2 MB of flood came in, about half a megabyte of it was written.
    QVERIFY2(QFileInfo(path).size() < 1024 * 1024, qPrintable(QString::number(QFileInfo(path).size())));
    Logging::discard();
  }

  // After the temporary log was given up, a rotation has nothing to rename and must not wait on itself.
  void rotateAfterDiscard()
  {
    Logging::initialize();
    Logging::discard();
    // Shared with the thread, which is detached. If the rotation hangs, the test returns after the
    // timeout while the thread still holds the promise, so it must not live on this function's
    // stack.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([finished] {
      Logging::rotate();
      finished->set_value();
    }).detach();
    // A rotation that waits for a lock it already holds would never end. The time limit turns that
    // into a failed check instead of a test program that hangs.
    QVERIFY(done.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    qWarning("after discard and rotation");
    QVERIFY(readFile(current()).endsWith("- after discard and rotation\n"));
  }

  // A flood fills one file to the size limit at most, then the file moves down the generations and a
  // new one starts: no line is lost at the turn, the newest lines are kept, the folder stays bounded.
  void floodRotatesWithinTheCeiling()
  {
    // A folder of its own, so that the sizes and names counted below come from this flood alone.
    QTemporaryDir dir;
    activateProfileIn(dir.path(), 'c');
    Logging::setLevel(QStringLiteral("warn"));
    Logging::initialize();
    // Turning over at the size limit is only allowed once the run has taken over the current log,
    // so the rotation has to come before the flood.
    Logging::rotate();
    // A fresh window of the rate limit, whatever an earlier test logged.
    Logging::advanceClock(10500);
    // Just under the 16384 characters a message may have, so the lines are large but are not cut.
    const QByteArray filler(16000, 'f');
    qint64 sent = 0;
    int n = 0;
    // Twelve files' worth goes into eleven files, so the oldest generation has to be dropped as
    // well. At 16060 bytes counted per line that takes 7835 lines.
    while (sent < 12 * kMaxFileBytes)
    {
      qWarning("flood %06d %s", n, filler.constData());
      // The 60 bytes roughly cover the date, type, number and line end that are added to the
      // filler.
      sent += filler.size() + 60;
      // Past the rate limit's window, so that every line is written.
      if (++n % 100 == 0)
        Logging::advanceClock(10500);
    }
    qWarning("the last line");

    qint64 total = 0;
    QString sizes;
    for (const QString& name : logFiles())
    {
      const qint64 size = QFileInfo(logs() + QLatin1Char('/') + name).size();
      total += size;
      sizes += QStringLiteral("%1: %2 bytes; ").arg(name).arg(size);
    }
    // The current log and ten generations, each at most 10 MiB.
    QVERIFY2(total <= 11 * kMaxFileBytes, qPrintable(sizes));
    QStringList expected{kCurrent};
    for (int g = 1; g <= 10; ++g)
      expected << kCurrent + QLatin1Char('.') + QString::number(g);
    expected.sort();
    QCOMPARE(logFiles(), expected);
    for (const QString& name : expected)
    {
      const qint64 size = QFileInfo(logs() + QLatin1Char('/') + name).size();
      QVERIFY2(size <= kMaxFileBytes, qPrintable(sizes));
      // Full up to the last line that fitted.
      if (name != kCurrent)
        QVERIFY2(size > kMaxFileBytes - 2 * filler.size(), qPrintable(sizes));
    }
    QVERIFY(readFile(current()).endsWith("- the last line\n"));

    // Each generation goes on where the newer one ended, with well-formed lines only.
    static const QRegularExpression number(QStringLiteral("^flood (\\d{6}) f+$"));
    // Stays -1 until the first numbered line is found. The oldest lines are gone, so the sequence
    // may begin at any number and only the steps after it are checked.
    int last = -1;
    // Goes from ".10" down to the current log, which is the order the lines were written in.
    for (int g = 10; g >= 0; --g)
    {
      bool wellFormed = false;
      const auto lines = parseLog(g == 0 ? current() : current() + QLatin1Char('.') + QString::number(g), &wellFormed);
      QVERIFY(wellFormed);
      for (const auto& line : lines)
      {
        const QRegularExpressionMatch match = number.match(line.second);
        if (!match.hasMatch())
          continue;
        const int at = match.captured(1).toInt();
        if (last >= 0)
          QCOMPARE(at, last + 1);
        last = at;
      }
    }
    // The newest line of the flood is number n - 1; it must have been kept, whatever was dropped
    // at the old end.
    QCOMPARE(last, n - 1);
    // The log is given up and profile 'a' activated again before dir goes out of scope and deletes
    // the folder the log is in.
    Logging::discard();
    activateProfileIn(m_dir.path(), 'a');
  }

  // Before start-up knows it is the only instance it may not turn the generations over: the temporary
  // log stops at the size limit, and the count of what it could not hold follows into the current log.
  void startLogStopsAtTheCeiling()
  {
    QTemporaryDir dir;
    activateProfileIn(dir.path(), 'd');
    Logging::setLevel(QStringLiteral("warn"));
    Logging::initialize();
    const QString temporary = logs() + QLatin1Char('/') + temporaryLogs().value(0);
    Logging::advanceClock(10500);
    const QByteArray filler(16000, 's');
    // 10485760 / 16000 gives 655, plus 200 makes 855 lines. Each line is a little longer than its
    // filler, so somewhat more than 200 of them do not fit.
    const int lines = int(kMaxFileBytes / filler.size()) + 200;
    for (int i = 0; i < lines; ++i)
    {
      qWarning("start %06d %s", i, filler.constData());
      // Opens a new rate window every 100 lines, so that only the size limit can drop lines and
      // the note counts nothing else.
      if (i % 100 == 99)
        Logging::advanceClock(10500);
    }
    const qint64 size = QFileInfo(temporary).size();
    QVERIFY2(size <= kMaxFileBytes, qPrintable(QString::number(size)));

    Logging::rotate();
    qWarning("after rotation");
    // The note may not fit beside the start's lines: then they moved down to ".1" before it.
    QList<QPair<QString, QString>> written;
    // ".1" is read before the current log, so the joined list is in the order of writing wherever
    // the turn happened.
    for (const QString& path : {current() + QStringLiteral(".1"), current()})
    {
      bool wellFormed = false;
      written << parseLog(path, &wellFormed);
      QVERIFY(wellFormed);
    }
    // The checks below look at the last two lines; with fewer the index would be out of range.
    QVERIFY(written.size() >= 2);
    static const QRegularExpression full(
      QStringLiteral("^(\\d+) log lines dropped \\(the log reached its size limit\\)$"));
    const QRegularExpressionMatch note = full.match(written.at(written.size() - 2).second);
    QVERIFY2(note.hasMatch(), qPrintable(written.at(written.size() - 2).second));
    // The note and "after rotation" are the two lines that are not start lines. With 652 start
    // lines written the list has 654 entries and the note must say 203: 203 + 654 - 2 = 855.
    QCOMPARE(note.captured(1).toInt() + int(written.size()) - 2, lines);
    QCOMPARE(written.last().second, QStringLiteral("after rotation"));
    Logging::discard();
    activateProfileIn(m_dir.path(), 'a');
  }

  // Without a usable logs folder start-up cannot go on; it ends in main's fatal-error path with the
  // reason instead of aborting, so the user sees it.
  void unusableLogsFolderThrows()
  {
    QTemporaryDir dir;
    // Runs in a child process, because the failed start would otherwise leave its traces in the
    // handler this program is using.
    const RunResult result = run(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--blocked-log-probe"), dir.path()}, sandboxEnvironment(dir.path()));
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 5);
    const QString logsDir = dir.path() + QStringLiteral("/data/profiles/") + fixtureId('f') + QStringLiteral("/logs");
    QVERIFY2(
      result.err.contains(QStringLiteral("FatalException: Failed to create temporary log file in %1: ").arg(logsDir)),
      qPrintable(result.err));
    // The file in the way must still be as it was: start-up may not delete or overwrite it to make
    // room for the folder.
    QCOMPARE(readFile(logsDir), QByteArray("not a folder"));
  }

  void readOnlyLogsFolderShowsTheFatalDialog()
  {
    if (!hasDisplay())
      QSKIP("needs an X display (the test command runs under Xvfb)");
    QTemporaryDir config;
    QCOMPARE(runProgram({"--config-dir", config.path(), "--create-profile", "ro"}).exitCode, 0);
    // The profile's folder is named by an id chosen at creation, so it has to be looked up;
    // exactly one must exist.
    const QStringList ids =
      QDir(config.filePath(QStringLiteral("profiles"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(ids.size(), 1);
    const QString logsDir = config.filePath(QStringLiteral("profiles/") + ids.first() + QStringLiteral("/logs"));
    // Root writes through permission bits, so for root the folder is a read-only file system.
    std::unique_ptr<TmpfsMount> readOnly;
    if (::geteuid() == 0)
    {
      readOnly = std::make_unique<TmpfsMount>(logsDir, 64, true);
      if (!readOnly->isMounted())
        QSKIP(qPrintable(QStringLiteral("no read-only file system for the logs folder: ") + readOnly->reason()));
    }
    else
    {
      // Read and enter without write: the folder can be listed, but no file can be created in it.
      QVERIFY(QFile::setPermissions(logsDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    QString err;
    QVERIFY2(runIntoFatalDialog({"--config-dir", config.path(), "--profile", "ro"}, &err), qPrintable(err));
    QVERIFY2(err.contains(
               QStringLiteral("Unhandled FatalException: Failed to create temporary log file in %1: ").arg(logsDir)),
             qPrintable(err));
    QVERIFY(QDir(logsDir).entryList(QDir::Files).isEmpty());
  }

  void fatalEndsTheProcess_data()
  {
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("before");
    // The token's 32 characters are masked and "TAIL" after them stays, so the same text serves
    // for checking the console and the file.
    const QString message = QStringLiteral("stopping AccessToken=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxTAIL");
    QTest::newRow("fatal from a thread") << QStringLiteral("--fatal-probe") << message << QStringList();
    // A flood never swallows the last line, and the count of what it dropped comes right before it (the
    // three start lines took their share of the budget).
    QTest::newRow("fatal after a flood")
      << QStringLiteral("--flood-fatal-probe") << message
      << QStringList{QStringLiteral("[warning] unknown @ 0 - 1003 log lines dropped (too many)"),
                     QStringLiteral("[critical] unknown @ 0 - 100 error log lines dropped (too many)")};
  }

  void fatalEndsTheProcess()
  {
    QFETCH(QString, probe);
    QFETCH(QString, message);
    QFETCH(QStringList, before);
    QTemporaryDir dir;
    const RunResult result = run(QCoreApplication::applicationFilePath(), {probe, dir.path()},
                                 sandboxEnvironment(dir.path()));
    // A fatal message aborts the process, which counts as a crash and not as an exit with a code.
    QVERIFY(result.crashed);
    QVERIFY2(result.err.endsWith(message + QLatin1Char('\n')), qPrintable(result.err));
    QVERIFY(!result.err.contains(QStringLiteral("after the fatal message")));
    QVERIFY(!result.err.contains(QStringLiteral("0123456789abcdef")));

    const QString logsDir = dir.path() + QStringLiteral("/data/profiles/") + fixtureId('f') + QStringLiteral("/logs");
    const QStringList logs = QDir(logsDir).entryList(QDir::Files);
    // The probe never rotates, so its only file is the temporary log, and that has to survive the
    // abort.
    QCOMPARE(logs.size(), 1);
    const QByteArray text = readFile(logsDir + QLatin1Char('/') + logs.first());
    QVERIFY2(text.endsWith("[fatal] unknown @ 0 - " + message.toUtf8() + "\n"), text.right(400).constData());
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // The first removal takes the empty entry after the final line break, the second the fatal
    // line. What then stands at the end is what was written just before it.
    lines.removeLast();
    lines.removeLast();
    for (qsizetype i = 0; i < before.size(); ++i)
    {
      // Lines up the expected texts with the end of the log: with two of them, i = 0 is the second
      // line from the end and i = 1 the last. A log that is too short gives an empty string, which
      // fails the check.
      const QString line = lines.value(lines.size() - before.size() + i);
      QVERIFY2(line.endsWith(before.at(i)), qPrintable(line));
    }
  }
};

// The probe modes are handled before Qt Test sees the arguments, which would refuse options it
// does not know. Without one of them the program runs the tests, and the exit code is the number
// of failed ones.
int main(int argc, char** argv)
{
  if (argc == 3 && (qstrcmp(argv[1], "--fatal-probe") == 0 || qstrcmp(argv[1], "--blocked-log-probe") == 0 ||
                    qstrcmp(argv[1], "--flood-fatal-probe") == 0))
  {
    QCoreApplication app(argc, argv);
    return fatalProbe(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[1], "--blocked-log-probe") == 0,
                      qstrcmp(argv[1], "--flood-fatal-probe") == 0);
  }
  // Has to exist before the tests run, since they start this program again through
  // applicationFilePath().
  QCoreApplication app(argc, argv);
  TestLogging test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
