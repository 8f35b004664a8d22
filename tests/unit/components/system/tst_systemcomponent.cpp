/*
 * Drives the system component through a temporary profile and checks its identity strings, audio
 * capabilities, script launching, URL opening, logging, debug text and restart. One test object
 * holds the component for the whole run: the setup slot initializes settings, input and system in
 * that order, and later slots share whatever state earlier ones left in them. Table-driven slots
 * pair a "_data" function that lists rows with a slot that fetches one row per call. Scripts prove
 * that they ran by leaving a marker file in a temporary folder. The same executable doubles as a
 * probe: started with a special argument, it restarts itself and records the arguments its
 * successor received, instead of running the tests.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <memory>

#include "input/InputComponent.h"
#include "settings/SettingsFixture.h"
#include "base/app/ArgumentVector.h"
#include "components/system/SystemComponent.h"

// Stands in for the desktop's handler of a scheme, so a test sees what would have been opened.
class UrlCatcher : public QObject
{
  Q_OBJECT

public:
  // Filled in call order, so a test can check both how many URLs arrived and which came first.
  QList<QUrl> opened;

public Q_SLOTS:
  // QDesktopServices finds this slot by the name "open" given at registration, so renaming it or
  // changing its parameter breaks the lookup at run time, not at compile time.
  void open(const QUrl& url) { opened << url; }
};

// Qt Test runs the private slots in declaration order, and settings, scripts and connection state
// carry over from one to the next. A new slot therefore has to set the values it depends on, and
// its position can matter.
class TestSystemComponent : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  // The shared instance, not owned here. It is null until initTestCase() has run and is never
  // deleted by this class.
  SystemComponent* m_system = nullptr;

  QString scriptsDir() const { return ProfileManager::instance()->activeProfile().dataPath(QStringLiteral("scripts")); }

  // A script that leaves its own name in a marker file, so a test can tell which file ran; the marker
  // appears complete or not at all.
  static void writeScript(const QString& path, const QString& marker, bool executable = true)
  {
    // The parent may not exist yet, as with scripts/sub, and writing the file would not create it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The two-argument arg() fills both places in one pass, so a percent sign inside the path is
    // not mistaken for a placeholder. The script writes to a ".part" file and renames it, which
    // lets a test read the marker as soon as it exists.
    QVERIFY(writeAll(
      path, QStringLiteral("#!/bin/sh\necho %1 > '%2.part' && mv '%2.part' '%2'\n").arg(path, marker).toUtf8()));
    // setPermissions() replaces the whole set, so read and write have to be named again, and a
    // file that was executable before loses that bit when executable is false.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
      permissions |= QFile::ExeOwner;
    // A failed QVERIFY returns from this helper alone; the calling test is marked as failed but
    // goes on to its next line.
    QVERIFY(QFile::setPermissions(path, permissions));
  }

private Q_SLOTS:
  void initTestCase()
  {
    // The profile has to exist before any component is initialized, because settings, scripts and
    // logs are located through the active profile. A failed check in this slot makes Qt Test skip
    // the remaining tests.
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    QVERIFY(SettingsComponent::instance()->initialize());
    QVERIFY(InputComponent::instance()->initialize());
    m_system = SystemComponent::instance();
    QVERIFY(m_system->initialize());
    m_system->postInitialize();
  }

  // Has to stay ahead of the script tests: writeScript() creates the scripts folder itself, so a
  // later check would no longer show that initialize() did it.
  void initializeCreatesProfileFolders()
  {
    const Profile profile = ProfileManager::instance()->activeProfile();
    QVERIFY(QFileInfo(profile.dataPath(QStringLiteral("scripts"))).isDir());
    QVERIFY(QFileInfo(profile.dataPath(QStringLiteral("sounds"))).isDir());
  }

  void platformIdentity()
  {
    QVERIFY(m_system->property("isWindows").toBool());
    QVERIFY(!m_system->property("isMacos").toBool());
    QVERIFY(!m_system->property("isLinux").toBool());
    QVERIFY(!m_system->property("isFreeBSD").toBool());
    QCOMPARE(m_system->property("scale").toDouble(), 1.0);
    QCOMPARE(m_system->platformName(), QStringLiteral("windows"));
    QCOMPARE(m_system->archName(), QStringLiteral("x86_64"));

    const QVariantMap info = m_system->systemInformation();
    QCOMPARE(info.value("build").toString(), QStringLiteral("windows-x86_64"));
    QCOMPARE(info.value("dist").toString(), QStringLiteral("windows"));
    QCOMPARE(info.value("version").toString(), QStringLiteral("2.0.0-dev"));
    // The type is compared separately because toInt() would also turn the text "3" into 3.
    QCOMPARE(info.value("productid").typeId(), QMetaType::Int);
    QCOMPARE(info.value("productid").toInt(), 3);
  }

  void userAgent()
  {
    // Just the part before the first dot is kept; the expected string fills the remaining places
    // with zeros.
    const QString chromiumMajor = QString::fromLatin1(qWebEngineChromiumVersion()).section('.', 0, 0);
    QVERIFY(!chromiumMajor.isEmpty());
    QString kernel = QSysInfo::kernelType();
    // QSysInfo reports the kernel in lower case while the user agent starts it with a capital, so
    // "winnt" becomes "Winnt".
    kernel[0] = kernel[0].toUpper();
    QCOMPARE(m_system->getUserAgent(),
             QStringLiteral("MarlowenDesktop/2.0.0-dev (%1; x86_64) Chrome/%2.0.0.0").arg(kernel, chromiumMajor));
  }

  // With plain stereo a codec gets 8 channels through its passthrough and 2 otherwise, but DTS
  // takes precedence: with both enabled, dts has 8 and ac3 stays at 2, the same text as for DTS
  // alone. Once the channel setting lists 5.1, both codecs get 8 whatever the passthrough values
  // are.
  void capabilities_data()
  {
    QTest::addColumn<QString>("channels");
    QTest::addColumn<bool>("dts");
    QTest::addColumn<bool>("ac3");
    QTest::addColumn<QString>("tail");

    QTest::newRow("stereo, both passthrough")
      << "2.0" << true << true << "dts{bitrate:800000&channels:8},ac3{bitrate:800000&channels:2}";
    QTest::newRow("stereo, dts only") << "2.0" << true << false
                                      << "dts{bitrate:800000&channels:8},ac3{bitrate:800000&channels:2}";
    QTest::newRow("stereo, ac3 only") << "2.0" << false << true
                                      << "dts{bitrate:800000&channels:2},ac3{bitrate:800000&channels:8}";
    QTest::newRow("stereo, none") << "2.0" << false << false
                                  << "dts{bitrate:800000&channels:2},ac3{bitrate:800000&channels:2}";
    QTest::newRow("surround, none") << "5.1,2.0" << false << false
                                    << "dts{bitrate:800000&channels:8},ac3{bitrate:800000&channels:8}";
    QTest::newRow("surround, both") << "5.1,2.0" << true << true
                                    << "dts{bitrate:800000&channels:8},ac3{bitrate:800000&channels:8}";
  }

  void capabilities()
  {
    QFETCH(QString, channels);
    QFETCH(bool, dts);
    QFETCH(bool, ac3);
    QFETCH(QString, tail);

    SettingsComponent* settings = SettingsComponent::instance();
    settings->setValue("audio", "channels", channels);
    settings->setValue("audio", "passthrough.dts", dts);
    settings->setValue("audio", "passthrough.ac3", ac3);

    // The protocols, the video decoder and the leading audio decoders are the same for all rows,
    // so a row supplies just the part that varies.
    const QString expected =
      QStringLiteral("protocols=shoutcast,http-video;videoDecoders=h264{profile:high&resolution:2160&level:52};"
                     "audioDecoders=mp3,aac,") +
      tail;
    QCOMPARE(m_system->getCapabilitiesString(), expected);
  }

  void capabilitiesChangedFollowsEveryAudioChange()
  {
    // Fixes a known starting point before the spy exists. These calls are not counted, and turning
    // AC3 on below is sure to be a real change even if an earlier test left it on.
    SettingsComponent* settings = SettingsComponent::instance();
    settings->setValue("audio", "channels", QStringLiteral("2.0"));
    settings->setValue("audio", "passthrough.dts", false);
    settings->setValue("audio", "passthrough.ac3", false);

    QSignalSpy spy(m_system, &SystemComponent::capabilitiesChanged);
    // A value the string does not depend on still announces the string.
    settings->setValue("audio", "exclusive", !settings->value("audio", "exclusive").toBool());
    QCOMPARE(spy.count(), 1);
    settings->setValue("audio", "passthrough.ac3", true);
    QCOMPARE(spy.count(), 2);
    // Stereo with DTS off and AC3 on gives ac3 its 8 channels. The second emission is index 1, and
    // its argument has to match what a direct call returns.
    QVERIFY(spy.at(1).at(0).toString().endsWith("ac3{bitrate:800000&channels:8}"));
    QCOMPARE(spy.at(1).at(0).toString(), m_system->getCapabilitiesString());
    // Storing the same value again changes nothing and announces nothing.
    settings->setValue("audio", "passthrough.ac3", true);
    QCOMPARE(spy.count(), 2);
  }

  void jsLog_data()
  {
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");

    QTest::newRow("info") << 0 << int(QtInfoMsg) << "JS: page.js:3 hello";
    QTest::newRow("warning") << 1 << int(QtWarningMsg) << "JS: page.js:3 hello";
    QTest::newRow("error") << 2 << int(QtCriticalMsg) << "JS: page.js:3 hello";
    QTest::newRow("unknown level") << 7 << int(QtDebugMsg) << "JS: [uncaught level= 7 ] page.js:3 hello";
    QTest::newRow("negative level") << -1 << int(QtDebugMsg) << "JS: [uncaught level= -1 ] page.js:3 hello";
  }

  void jsLog()
  {
    QFETCH(int, level);
    QFETCH(int, type);
    QFETCH(QString, message);
    // Registering the message also makes it required: the test fails if this exact text does not
    // arrive with this type. Levels 0, 1 and 2 map to info, warning and critical; others, such as
    // 7 or -1, are logged as debug with the level in the text.
    QTest::ignoreMessage(QtMsgType(type), qPrintable(message));
    m_system->jsLog(level, QStringLiteral("page.js:3 hello"));
  }

  void openExternalUrl_data()
  {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");

    QTest::newRow("http") << "http://127.0.0.1/a?b=c" << true;
    QTest::newRow("https") << "https://example.org/download.mkv" << true;
    // QUrl lowers the scheme while parsing, so this row reaches the handler registered for
    // "https".
    QTest::newRow("https upper case") << "HTTPS://example.org/" << true;
    QTest::newRow("mailto") << "mailto:someone@example.org" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("custom scheme") << "zephyrtest://run/something" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    // This row and the next carry no scheme at all, and are refused just like a scheme that is not
    // allowed.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("relative") << "/bin/sh" << false;
  }

  void openExternalUrl()
  {
    QFETCH(QString, url);
    QFETCH(bool, opens);

    UrlCatcher catcher;
    // The refused schemes are caught too, so a URL that slips through shows up in the catcher
    // instead of launching something on the desktop.
    const QStringList schemes = {"http", "https", "mailto", "file", "zephyrtest", "javascript"};
    for (const QString& scheme : schemes)
      QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    // A failed QCOMPARE returns early, so the handlers are removed by a guard. It is declared
    // after the catcher and the scheme list and thus runs before either is destroyed, leaving no
    // handler that points to a dead object.
    auto cleanup = qScopeGuard([&] {
      for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    });

    if (!opens)
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing to open external URL with scheme"));
    m_system->openExternalUrl(url);

    if (opens)
    {
      QCOMPARE(catcher.opened.size(), 1);
      QCOMPARE(catcher.opened.first(), QUrl(url, QUrl::TolerantMode));
    }
    else
    {
      QVERIFY(catcher.opened.isEmpty());
    }
  }

  // The rows differ in folder but share one result, because just the last path component of the
  // argument counts: "sub/hello.sh" and "../../../../hello.sh" both become "hello.sh", looked up
  // in the scripts folder.
  void runUserScript_data()
  {
    QTest::addColumn<QString>("argument");
    // Where the script to be run lies, relative to the profile's data folder; empty when nothing may run.
    QTest::addColumn<QString>("runs");

    QTest::newRow("plain name") << "hello.sh"
                                << "scripts/hello.sh";
    QTest::newRow("climbing out") << "../hello.sh"
                                  << "scripts/hello.sh";
    QTest::newRow("climbing far") << "../../../../hello.sh"
                                  << "scripts/hello.sh";
    QTest::newRow("absolute path") << "%DATA%/hello.sh"
                                   << "scripts/hello.sh";
    QTest::newRow("into a subfolder") << "sub/hello.sh"
                                      << "scripts/hello.sh";
  }

  void runUserScript()
  {
    QFETCH(QString, argument);
    QFETCH(QString, runs);

    const QString data = ProfileManager::instance()->activeProfile().dataPath();
    // The data folder's path is put in here, which turns that row into an absolute path to a
    // script that really exists outside the scripts folder.
    argument.replace("%DATA%", data);
    QTemporaryDir markers;
    // All four scripts write to this one marker, and its content, the path of the script that
    // wrote it, tells them apart.
    const QString marker = markers.filePath("ran");

    // The same name inside the scripts folder, beside it, above it and in a subfolder: only one may run.
    for (const QString& place : {QString("scripts/hello.sh"), QString("hello.sh"), QString("scripts/sub/hello.sh")})
      writeScript(QDir(data).filePath(place), marker);
    writeScript(QDir(data).filePath("../hello.sh"), marker);

    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(QStringLiteral("Running script: \"%1\"").arg(QDir(data).filePath(runs))));
    m_system->runUserScript(argument);
    // The script runs in a process of its own, so the marker can appear some time after
    // runUserScript() has returned.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
    // trimmed() drops the newline that echo adds.
    QCOMPARE(QString::fromUtf8(readAll(marker)).trimmed(), QDir(data).filePath(runs));
  }

  void runUserScriptRefuses_data()
  {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("warning");

    const QString scripts = ProfileManager::instance()->activeProfile().dataPath("scripts");
    // The expected text shows the argument already cut to its last component: "sub/.." is reported
    // as the scripts folder followed by "/..". The parent and the folder itself do exist, but as
    // folders they do not count as scripts. The message for a non-executable file names the bare
    // file instead of its full path.
    QTest::newRow("missing") << "nothing.sh" << QStringLiteral("Could not find script: \"%1/nothing.sh\"").arg(scripts);
    QTest::newRow("parent folder") << ".." << QStringLiteral("Could not find script: \"%1/..\"").arg(scripts);
    QTest::newRow("parent of a folder") << "sub/.." << QStringLiteral("Could not find script: \"%1/..\"").arg(scripts);
    QTest::newRow("folder itself") << "." << QStringLiteral("Could not find script: \"%1/.\"").arg(scripts);
    QTest::newRow("not executable") << "plain.sh" << QStringLiteral("Script: \"plain.sh\" is not executable");
  }

  void runUserScriptRefuses()
  {
    QFETCH(QString, argument);
    QFETCH(QString, warning);

    QTemporaryDir markers;
    writeScript(QDir(scriptsDir()).filePath("plain.sh"), markers.filePath("ran"), false);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    m_system->runUserScript(argument);
    QVERIFY(!QFileInfo::exists(markers.filePath("ran")));
  }

  void scriptHostCommand()
  {
    QTemporaryDir markers;
    const QString marker = markers.filePath("ran");
    writeScript(QDir(scriptsDir()).filePath("host.sh"), marker);
    // Nothing here calls the system component directly; the marker shows that the action text
    // travels from the input component to the script launcher, with "host.sh" as its argument.
    InputComponent::instance()->runAction(QStringLiteral("host:script host.sh"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
  }

  void checkForUpdates()
  {
    SettingsComponent* settings = SettingsComponent::instance();
    QSignalSpy spy(m_system, &SystemComponent::updateInfoEmitted);

    settings->setValue("main", "checkForUpdates", false);
    m_system->checkForUpdates();
    // The counts are read without waiting, so the signal has to be emitted before
    // checkForUpdates() returns. With the setting off there is no signal; with it on, a repeated
    // call announces its result again, taking the count from 1 to 2.
    QCOMPARE(spy.count(), 0);

    settings->setValue("main", "checkForUpdates", true);
    m_system->checkForUpdates();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("SSL_UNAVAILABLE"));
    m_system->checkForUpdates();
    QCOMPARE(spy.count(), 2);
  }

  void helloConnectsTheWebClient()
  {
    // Holds as long as no earlier slot has said hello with the plugin's name. After that the state
    // follows the latest call: the name connects, and an empty one disconnects again.
    QVERIFY(!m_system->isWebClientConnected());
    m_system->hello(QString());
    QVERIFY(!m_system->isWebClientConnected());
    QTest::ignoreMessage(QtDebugMsg, "Web-client (kezInputPlugin) fully inited.");
    m_system->hello(QStringLiteral("kezInputPlugin"));
    QVERIFY(m_system->isWebClientConnected());
    m_system->hello(QString());
    QVERIFY(!m_system->isWebClientConnected());
  }

  void networkAddressesLeaveOutLocalOnes()
  {
    for (const QString& address : m_system->networkAddresses())
    {
      QVERIFY2(address != "127.0.0.1" && address != "::1" && !address.startsWith("fe80::"), qPrintable(address));
      // QHostAddress is null when the text cannot be parsed, so this demands a plain address
      // without any decoration.
      QVERIFY(!QHostAddress(address).isNull());
    }
  }

  void debugInformation()
  {
    const Profile profile = ProfileManager::instance()->activeProfile();
    // The checks below go by line number, so a line added to or removed from the text shifts the
    // indexes after it. value() gives an empty string past the end, which turns a text that is too
    // short into a failed comparison instead of an out-of-range access.
    const QStringList lines = m_system->debugInformation().split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("Marlowen"));
    QCOMPARE(lines.value(1), QStringLiteral("  Version: 2.0.0-dev built: 2026-11-03"));
    QCOMPARE(lines.value(3), QStringLiteral("  Web Client URL: bundled"));
    QCOMPARE(lines.value(4), QStringLiteral("  Platform: windows-x86_64"));
    QCOMPARE(lines.value(5), "  User-Agent: " + m_system->getUserAgent());
    QCOMPARE(lines.value(6), QStringLiteral("  Qt version: %1()").arg(qVersion()));
    QCOMPARE(lines.value(8), QString());
    QCOMPARE(lines.value(9), QStringLiteral("Files"));
    QCOMPARE(lines.value(10), "  Log file: " + profile.logsPath() + "/Zephyrion.log");
    QCOMPARE(lines.value(11), "  Config file: " + m_profile->settingsPath());
    QCOMPARE(lines.value(13), QStringLiteral("Network Addresses"));
    // One address per line from index 14 on: with two addresses they fill 14 and 15, and the
    // remainder checked below starts at 16. Two empty strings remain there because the text ends
    // in two newlines.
    const QStringList addresses = m_system->networkAddresses();
    for (int i = 0; i < addresses.size(); ++i)
      QCOMPARE(lines.value(14 + i), "  " + addresses.at(i));
    // The text ends with an empty line.
    QCOMPARE(lines.mid(14 + addresses.size()), QStringList({QString(), QString()}));
  }

  void restartArguments_data()
  {
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("restarted");

    // Taken from the shared list instead of being spelled out, so the rows follow any change to
    // it.
    const QStringList switches = chromiumSwitches;
    QTest::newRow("program only") << (QStringList{"/opt/zephyrion"} + switches) << QStringList{"/opt/zephyrion"};
    QTest::newRow("with options") << (QStringList{"/opt/zephyrion", "--tv", "--config-dir", "/tmp/x"} + switches)
                                  << QStringList{"/opt/zephyrion", "--tv", "--config-dir", "/tmp/x"};
    // The fatal-error dialog's application object is built without the switches.
    QTest::newRow("without switches") << QStringList{"/opt/zephyrion", "--tv"} << QStringList{"/opt/zephyrion", "--tv"};
    // Shows that the switches are removed one by one, not just when the complete list is present.
    QTest::newRow("only the last switch")
      << QStringList{"/opt/zephyrion", switches.last()} << QStringList{"/opt/zephyrion"};
  }

  void restartArguments()
  {
    QFETCH(QStringList, running);
    QFETCH(QStringList, restarted);
    QCOMPARE(SystemComponent::restartArguments(running), restarted);
  }

  // A real restart: a copy of this program restarts itself, and the new process records what it got.
  void restartPassesTheArgumentsOnce()
  {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("arguments"));
    // The folder name contains a space to show that an argument survives the restart in one piece.
    // The arguments are recorded one per line, so none of them may contain a newline.
    const QStringList arguments{QStringLiteral("--restart-probe"), record, QStringLiteral("--tv"),
                                QStringLiteral("--config-dir"), dir.filePath(QStringLiteral("a folder"))};
    QProcess first;
    first.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    // The first process has ended by now, but its successor runs independently and cannot be
    // waited for through QProcess, so the record file is the sign that it has finished.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // Comparing the full list catches arguments that are lost, reordered or passed twice.
    QCOMPARE(QString::fromUtf8(readAll(record)).split(QLatin1Char('\n')), arguments);
  }
};

namespace
{
// The first run restarts itself the way the program does; the run it started writes its arguments (all
// but the program) into the record file.
int restartProbe(int argc, char** argv)
{
  // Local on purpose: returning from this function destroys it, and that is what lets the
  // requested restart go ahead.
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  // main() calls this just when the flag is present, so indexOf() finds it and the record path is
  // the argument that follows.
  const QString record = arguments.value(arguments.indexOf(QStringLiteral("--restart-probe")) + 1);
  const QString started = record + QStringLiteral(".restarted");
  if (!QFile::exists(started))
  {
    // Has to be written before the restart. The successor gets the same arguments, and this file
    // is all that tells it to record them; without it each run would restart once more.
    writeAll(started, QByteArray());
    SystemComponent::instance()->restart();
    return 0; // the restart starts once the application object is gone
  }
  // Written under another name and then renamed, so the waiting test cannot read a half-written
  // record. mid(1) leaves out the program path, which the test's expected list does not contain.
  writeAll(record + QStringLiteral(".part"), arguments.mid(1).join(QLatin1Char('\n')).toUtf8());
  return QFile::rename(record + QStringLiteral(".part"), record) ? 0 : 1;
}
}

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    // Checked before the QApplication is built, since the probe creates an application object of
    // its own and a process may hold just one. It also keeps the probe's arguments away from Qt
    // Test, which would reject options it does not know.
    if (qstrcmp(argv[i], "--restart-probe") == 0)
      return restartProbe(argc, argv);
  }
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestSystemComponent test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_systemcomponent.moc"
