/*
 * Tests start-up from two sides: some functions run the built program as a child process and judge
 * its exit code, its output and the files it leaves, while others call start-up helpers directly
 * in the test process. Child runs are steered through arguments and environment variables, such as
 * a JSON model file or private XDG folders, so a case can be set up without touching the user's
 * own data. Tests that need a real window skip themselves when hasDisplay() is false. The test
 * functions share no state, so they can run alone or in any order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/ShellTestSupport.h"
#include "base/app/ArgumentVector.h"
#include "base/app/FatalException.h"
#include "shell/PopupFixer.h"
#include "shell/RootObjectHandler.h"

using namespace ShellTest;

namespace
{
// The fileName entry places the pretended executable in the test's folder, next to the two libmpv
// files that libraryChoice() lays out. The executable itself is never created; only its path is
// used.
QByteArray modelFor(bool avx2, const QString& exePath)
{
  QJsonObject model{{"processor", QJsonObject{{"avx2", avx2}}}, {"module", QJsonObject{{"fileName", exePath}}}};
  return QJsonDocument(model).toJson();
}

// Blocks in a local event loop for up to two seconds. A network error, such as a refused
// connection while the port is not open yet, gives an empty string, which the polling caller
// treats as "not there yet".
QString httpGet(const QUrl& url)
{
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  // Attaching the spy after get() loses nothing, because the reply emits finished from the event
  // loop, which first runs inside wait().
  QSignalSpy finished(reply, &QNetworkReply::finished);
  finished.wait(2000);
  const QString body = reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll()) : QString();
  reply->deleteLater();
  return body;
}
}

class TestStartup : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void versionIsAnsweredFirst()
  {
    // --version is answered inside parsing, before --help gets a say.
    const RunResult result = runProgram({"--version", "--help"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.trimmed(), QStringLiteral("Zephyrion 2.0.0-dev"));
  }

  void unknownOptionFails()
  {
    const RunResult result = runProgram({"--no-such-option"});
    // Checked before the exit code, because QProcess gives no meaningful exit code for a process
    // that crashed.
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("Unknown option 'no-such-option'."), qPrintable(result.err));
  }

  void argumentVectorCarriesTheSwitches()
  {
    // Writable arrays are needed because argv is a char**, to which string literals do not
    // convert. The count passed below is 2 and leaves out the closing nullptr.
    char arg0[] = "zephyrion";
    char arg1[] = "--tv";
    char* argv[] = {arg0, arg1, nullptr};
    char** vector = appendChromiumSwitches(2, argv, chromiumSwitches);
    // The program keeps its vector for life; the test gives its copy back.
    const auto release = qScopeGuard([vector] {
      // Only the two added switches and the array are deleted. Slots 0 and 1 stand for the
      // caller's own arguments, here stack arrays. The guard is set up before the checks, so a
      // failed comparison that leaves the function early still releases them.
      delete[] vector[2];
      delete[] vector[3];
      delete[] vector;
    });
    QCOMPARE(vector[0], arg0);
    QCOMPARE(vector[1], arg1);
    QCOMPARE(QByteArray(vector[2]), QByteArray("--enable-gpu-rasterization"));
    QCOMPARE(QByteArray(vector[3]), QByteArray("--disable-features=MediaSessionService"));
    // Two arguments plus two switches fill slots 0 to 3, so the terminator has to sit in slot 4.
    QCOMPARE(vector[4], nullptr);
  }

  // The first four columns set up the run and the last three are what it must leave. Files are
  // told apart by content: primaryAfter is the text found under the primary name, so "fallback"
  // there together with fallbackAfter false means that the file was moved, not copied.
  void libraryChoice_data()
  {
    QTest::addColumn<bool>("avx2");
    QTest::addColumn<bool>("primaryExists");
    QTest::addColumn<bool>("fallbackExists");
    QTest::addColumn<bool>("primaryIsFolder");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("primaryAfter");
    QTest::addColumn<bool>("fallbackAfter");

    // The fallback is present here on purpose: with AVX2 it must be neither used nor removed.
    QTest::newRow("avx2") << true << true << true << false << QStringList{"AVX2 supported, using primary libmpv"}
                          << "primary" << true;
    QTest::newRow("no avx2, no fallback")
      << false << true << false << false
      << QStringList{"AVX2 not supported, checking for fallback libmpv", "No fallback libmpv available"} << "primary"
      << false;
    QTest::newRow("no avx2, fallback replaces primary")
      << false << true << true << false
      << QStringList{"AVX2 not supported, checking for fallback libmpv", "Switched to fallback libmpv (non-AVX2)"}
      << "fallback" << false;
    QTest::newRow("no avx2, fallback without primary")
      << false << false << true << false
      << QStringList{"AVX2 not supported, checking for fallback libmpv", "Switched to fallback libmpv (non-AVX2)"}
      << "fallback" << false;
    // A folder occupies the primary's name, so the fallback cannot take its place and must
    // survive. primaryExists is false because a file and a folder cannot share a name, and
    // primaryAfter is not compared in this row.
    QTest::newRow("no avx2, primary cannot be replaced")
      << false << false << true << true
      << QStringList{"AVX2 not supported, checking for fallback libmpv", "Failed to switch to fallback libmpv"} << ""
      << true;
  }

  void libraryChoice()
  {
    QFETCH(bool, avx2);
    QFETCH(bool, primaryExists);
    QFETCH(bool, fallbackExists);
    QFETCH(bool, primaryIsFolder);
    QFETCH(QStringList, lines);
    QFETCH(QString, primaryAfter);
    QFETCH(bool, fallbackAfter);

    QTemporaryDir dir;
    const QString primary = dir.filePath("libmpv-2.dll");
    const QString fallback = dir.filePath("libmpv-fallback.dll");
    if (primaryExists)
      QVERIFY(writeFile(primary, "primary"));
    if (primaryIsFolder)
      QVERIFY(QDir().mkpath(primary));
    if (fallbackExists)
      QVERIFY(writeFile(fallback, "fallback"));
    const QString modelPath = dir.filePath("model.json");
    QVERIFY(writeFile(modelPath, modelFor(avx2, dir.filePath("zephyrion.exe"))));

    // --version ends the run right after the choice, before anything else touches the disk.
    const RunResult result = runProgram({"--version"}, {{"ZEPHYRION_WINEMU_MODEL", modelPath}});
    QCOMPARE(result.exitCode, 0);
    // Compares the whole output, so an additional line or a different order fails too. Skipping
    // empty parts drops the piece after the last newline.
    QCOMPARE(result.rawErr.split('\n', Qt::SkipEmptyParts), lines);
    if (!primaryIsFolder)
      QCOMPARE(QString::fromUtf8(readFile(primary)), primaryAfter);
    QCOMPARE(QFileInfo::exists(fallback), fallbackAfter);
  }

  void nullRootObjectIsFatal()
  {
    try
    {
      onRootObjectCreated(nullptr, QUrl(), nullptr);
      QFAIL("no exception");
    }
    catch (const FatalException& error)
    {
      QCOMPARE(error.message, QStringLiteral("Failed to parse application engine script."));
    }
  }

  void brokenMainWindowReachesTheHandlerDuringLoad()
  {
    // The engine reports a failed load through objectCreated with no object; the handler's exception
    // must come out of load() so that main's fatal-error path catches it.
    QTemporaryDir dir;
    const QString qml = dir.filePath("broken.qml");
    QVERIFY(writeFile(qml, "import QtQuick\nWindow { this is not qml }\n"));
    QQmlApplicationEngine engine;
    // The connection must exist before load(), which emits the signal. Being direct, it runs the
    // handler on load()'s own stack; a queued call would run later from the event loop, outside
    // the try block.
    QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreated, &engine,
      [](QObject* object, const QUrl& url) { onRootObjectCreated(object, url, nullptr); }, Qt::DirectConnection);
    bool caught = false;
    try
    {
      engine.load(QUrl::fromLocalFile(qml));
    }
    catch (const FatalException& error)
    {
      caught = error.message == QLatin1String("Failed to parse application engine script.");
    }
    QVERIFY(caught);
  }

  void firstFrameShownIsSetByTheFirstFrame()
  {
    if (!hasDisplay())
      QSKIP("needs an X display (the test command runs under Xvfb)");
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 120; height: 80; visible: false\n"
                    "  property bool firstFrameShown: false\n  Rectangle { anchors.fill: parent; color: \"red\" } }\n");
    // value(0) yields null when nothing was loaded, so a QML error ends in the check below instead
    // of an out-of-range access.
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    QVERIFY(window);
    markFirstFrameShown(window);
    // The window is still hidden, so this pause shows that registering it does not set the
    // property by itself.
    QTest::qWait(50);
    QCOMPARE(window->property("firstFrameShown").toBool(), false);

    // Created before show(), so that the very first swap is counted.
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->property("firstFrameShown").toBool(), 10000);
    QVERIFY(swapped.count() >= 1);
  }

  void popupFixerMakesFramelessToolsPopups()
  {
    QWindow mainWindow;
    QWindow popup;
    popup.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    popup.setModality(Qt::ApplicationModal);
    QWindow plain;
    plain.setFlags(Qt::Window);

    PopupFixer fixer(&mainWindow);
    // The event is handed straight to the filter, so neither window is shown. Returning false from
    // eventFilter() lets the event go on to the window, which has to hold for changed and
    // unchanged windows alike.
    QEvent show(QEvent::Show);
    QVERIFY(!fixer.eventFilter(&popup, &show));
    QVERIFY(!fixer.eventFilter(&plain, &show));

    QCOMPARE(popup.transientParent(), &mainWindow);
    QCOMPARE(popup.modality(), Qt::NonModal);
    QVERIFY(!(popup.flags() & Qt::WindowDoesNotAcceptFocus));
    // The whole type mask is compared because Qt::Tool (0x0b) already contains the bits of
    // Qt::Popup (0x09). A plain test for the Popup bits would pass on an unchanged tool window.
    QCOMPARE(popup.flags() & Qt::WindowType_Mask, Qt::WindowFlags(Qt::Popup));
    QVERIFY(popup.flags() & Qt::FramelessWindowHint);
    // Windows that are not frameless stay-on-top tools are left alone.
    QCOMPARE(plain.flags(), Qt::WindowFlags(Qt::Window));
    QCOMPARE(plain.transientParent(), nullptr);
  }

  void fatalErrorShowsTheDialogAndExitsWithOne()
  {
    if (!hasDisplay())
      QSKIP("needs an X display (the test command runs under Xvfb)");

    // A folder where the single-instance socket belongs: listening fails and start-up cannot go on.
    QTemporaryDir root;
    // Both runs get the same folders, so the second one finds the profile that the first one
    // creates.
    const QMap<QString, QString> own{{"XDG_DATA_HOME", root.filePath("data")},
                                     {"XDG_RUNTIME_DIR", root.filePath("runtime")}};
    QCOMPARE(runProgram({"--create-profile", "Blocked"}, own).exitCode, 0);
    // The inner folder keeps the blocking one non-empty, so a plain file or folder removal cannot
    // clear the path.
    QVERIFY(QDir().mkpath(root.filePath("runtime/marlowen-desktop.Blocked.singleton/x")));
    // The XDG rules want the runtime folder to be accessible to its owner only, while mkpath()
    // follows the umask and may leave it open to others.
    QVERIFY(QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString err;
    QVERIFY2(runIntoFatalDialog({"--profile", "Blocked"}, &err, own), qPrintable(err));
    QVERIFY2(err.contains("Unhandled FatalException: Failed to listen to uniqueApp socket: "), qPrintable(err));
  }

  // libmpv is opened at run time; without it the start ends in the dialog, not in a crash.
  void missingLibmpvShowsTheFatalDialog()
  {
    if (!hasDisplay())
      QSKIP("needs an X display (the test command runs under Xvfb)");

    QTemporaryDir dir;
    const QString modelPath = dir.filePath("model.json");
    QVERIFY(writeFile(modelPath, R"({"modules": {"libmpv-2.dll": ""}})"));
    QString err;
    QVERIFY2(runIntoFatalDialog({"--config-dir", dir.filePath("config")}, &err, {{"ZEPHYRION_WINEMU_MODEL", modelPath}},
                                MainWindow::MayHaveBeenShown),
             qPrintable(err));
    // Both the general message and the loader's own reason must be present; their order is not
    // checked.
    QVERIFY2(err.contains("Unhandled FatalException: Failed to load mpv."), qPrintable(err));
    QVERIFY2(err.contains("libmpv is not available: could not load "), qPrintable(err));
  }

  void windowChannelAndCleanQuit()
  {
    if (!hasDisplay())
      QSKIP("needs an X display (the test command runs under Xvfb)");

    QTemporaryDir config;
    const quint16 port = freeTcpPort();
    // Started by hand instead of through runProgram(), because the test has to poll the port and
    // close the window while the program is running.
    QProcess program;
    program.setProcessEnvironment(programEnvironment({{"QT_QPA_PLATFORM", "xcb"}}));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(ZEPHYRION_BIN), {"--config-dir", config.path(), "--remote-debugging-port",
                                                  QString::number(port), "--log-level", "debug", "--windowed"});
    QVERIFY(program.waitForStarted());
    // A failed check returns early, and the guard then kills the program. After a clean quit the
    // state is NotRunning and it does nothing.
    auto cleanup = qScopeGuard([&] {
      if (program.state() != QProcess::NotRunning)
      {
        program.kill();
        program.waitForFinished();
      }
    });

    // The page target shows up on the DevTools port once the web view exists.
    const QUrl targetList(QStringLiteral("http://127.0.0.1:%1/json").arg(port));
    QElapsedTimer waited;
    waited.start();
    bool pageListed = false;
    // Ends when the page is listed, when 60 seconds have passed or when the program has ended. The
    // request comes first in the condition, so pageListed holds the latest answer whichever way
    // the loop stops.
    while (!(pageListed = httpGet(targetList).contains("\"type\": \"page\"")) && waited.elapsed() < 60000 &&
           program.state() == QProcess::Running)
      QTest::qWait(200);
    QVERIFY(pageListed);

    const QString windowId = waitForWindow(program.processId(), QStringLiteral("^Zephyrion$"), 20000);
    QVERIFY(!windowId.isEmpty());

    // execute() returns a negative value if the tool cannot start or crashes, so comparing with 0
    // covers those cases as well as a failing exit code. Closing the window, unlike killing the
    // process, lets the program quit by itself with code 0.
    QVERIFY(QProcess::execute(QStringLiteral(ZEPHYRION_XCLOSE), {windowId}) == 0);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    static const QRegularExpression adding(QStringLiteral("Adding component: (\\w+) to webchannel"));
    QStringList published;
    // Names are collected in the order they were printed, so the comparison below fixes the order
    // of publication as well as the set.
    for (auto it = adding.globalMatch(err); it.hasNext();)
      published << it.next().captured(1);
    QCOMPARE(published,
             QStringList({"display", "input", "player", "power", "settings", "system", "taskbar", "window"}));
    QVERIFY2(err.contains("Using native desktop OpenGL (Qt 6)"), qPrintable(err.left(2000)));
  }
};

// Creates a GUI application object, which the tests that build QWindow and QQuickWindow objects in
// this process need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
