/*
 * Runs WindowManager against a real QML window together with the real settings, input, system and
 * display components. initTestCase() brings these up, loads the test window and attaches it; the
 * tests then share that one window and manager, and init() returns the window to its normal state
 * before each. Control runs both ways: a changed setting acts on the window, and a change of the
 * window is written back to the setting in memory. Window states are mostly polled for, because
 * the window system applies them later.
 */
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "components/display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsFixture.h"
#include "components/system/SystemComponent.h"
#include "components/window/WindowManager.h"

class TestWindowManager : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  // Owns the window. m_window and m_web point into what it loaded and are valid only until
  // cleanupTestCase() resets it.
  std::unique_ptr<QQmlApplicationEngine> m_engine;
  QQuickWindow* m_window = nullptr;
  QQuickItem* m_web = nullptr;
  WindowManager* m_manager = nullptr;

  SettingsComponent* settings() const { return SettingsComponent::instance(); }
  // Reads the value in memory, which can differ from the stored one that fullscreenInFile() reads.
  bool fullscreenSetting() const { return settings()->value("main", "fullscreen").toBool(); }

  // On a timeout the macro returns from this helper only; the calling test is marked as failed but
  // carries on with its next line.
  void waitForVisibility(QWindow::Visibility visibility)
  {
    QTRY_COMPARE_WITH_TIMEOUT(m_window->visibility(), visibility, 5000);
  }

private Q_SLOTS:
  void initTestCase()
  {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs a real window system (the test command runs under Xvfb with xcb)");

    // The settings file is written before the settings are initialised, so the forced video output
    // is already in it when they load.
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    // Another video output keeps the player off the test window, which has no video item.
    QVERIFY(
      writeAll(m_profile->settingsPath(), R"({"sections": {"video": {"debug.force_vo": "null"}}, "version": 7})"));
    QVERIFY(SettingsComponent::instance()->initialize());
    QVERIFY(InputComponent::instance()->initialize());
    QVERIFY(SystemComponent::instance()->initialize());
    // The emulation's built-in display, under the Qt screen.
    QVERIFY(DisplayComponent::instance()->initialize());

    m_manager = WindowManager::instance();
    // Before a window arrives the window operations answer false and do nothing.
    QVERIFY(!m_manager->isFullScreen());
    QVERIFY(!m_manager->isAlwaysOnTop());
    m_manager->setFullScreen(true);
    m_manager->raiseWindow();

    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->load(
      QUrl::fromLocalFile(QStringLiteral(ZEPHYRION_SOURCE_DIR "/tests/unit/components/window/testwindow.qml")));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    // As at start-up: the window is attached before its first frame, so that frame's scene
    // synchronisation fills the OpenGL text whichever test runs first.
    QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
    m_manager->attachMainWindow(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The first frame may have been swapped while waiting for the exposure. The count covers that
    // case, as wait() only notices signals that come after it is called.
    QVERIFY(frames.count() > 0 || frames.wait(5000));
    // Found by its object name in the QML file; the zoom test works on this item.
    m_web = m_window->findChild<QQuickItem*>("web");
    QVERIFY(m_web);
  }

  // Destroys the window along with the engine, so m_window and m_web must not be used after this.
  void cleanupTestCase() { m_engine.reset(); }

  void init()
  {
    // A test can end hidden, minimised, maximised or in full screen, above all when it fails
    // halfway; the next one must not start from there.
    if (m_window->visibility() != QWindow::Windowed)
    {
      m_window->showNormal();
      waitForVisibility(QWindow::Windowed);
    }
  }

  // Stands among the slots but is not run as a test, since Qt Test only runs those that return
  // void and take no arguments. A missing key reads as false.
  bool fullscreenInFile() const
  {
    return fileSection(m_profile->settingsPath(), QStringLiteral("main")).value(QLatin1String("fullscreen")).toBool();
  }

  void fullScreenFollowsTheSetting()
  {
    QSignalSpy switched(m_manager, &WindowManager::fullScreenSwitched);
    QSignalSpy pageUpdate(settings(), &SettingsComponent::sectionValueUpdate);

    m_manager->setFullScreen(true);
    waitForVisibility(QWindow::FullScreen);
    QVERIFY(m_manager->isFullScreen());
    QVERIFY(fullscreenSetting());
    QCOMPARE(switched.count(), 1);
    // The page hears of the switch once, in an update that carries only the changed key and not
    // the whole section.
    QCOMPARE(pageUpdate.count(), 1);
    QCOMPARE(pageUpdate.at(0).at(0).toString(), QStringLiteral("main"));
    QCOMPARE(pageUpdate.at(0).at(1).toMap(), QVariantMap({{"fullscreen", true}}));
    // The window's state stays in memory: a later write of the section keeps what was stored.
    QVERIFY(!fullscreenInFile());
    // Changing another value of the same section causes the later write mentioned above; the
    // second call puts the value back.
    settings()->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    settings()->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), false);
    QVERIFY(!fullscreenInFile());
    QVERIFY(fullscreenSetting());

    m_manager->setFullScreen(false);
    waitForVisibility(QWindow::Windowed);
    QVERIFY(!fullscreenSetting());
    QCOMPARE(switched.count(), 2);
    QVERIFY(!fullscreenInFile());
  }

  void hidingFromFullScreenCountsAsLeaving()
  {
    QSignalSpy switched(m_manager, &WindowManager::fullScreenSwitched);
    m_manager->setFullScreen(true);
    waitForVisibility(QWindow::FullScreen);
    m_window->hide();
    waitForVisibility(QWindow::Hidden);
    QVERIFY(!fullscreenSetting());
    // One signal for entering and one for the hide: a hidden window no longer counts as full
    // screen.
    QCOMPARE(switched.count(), 2);
    QVERIFY(!fullscreenInFile());
    // The window is shared, so it has to be visible again for the tests that follow.
    m_window->show();
  }

  void settingDrivesTheWindow()
  {
    QSignalSpy switched(m_manager, &WindowManager::fullScreenSwitched);
    // The opposite direction to the tests above: nothing is called on the manager, the setting
    // alone moves the window. Each change must give exactly one signal.
    settings()->setValue("main", "fullscreen", true);
    waitForVisibility(QWindow::FullScreen);
    settings()->setValue("main", "fullscreen", false);
    waitForVisibility(QWindow::Windowed);
    QCOMPARE(switched.count(), 2);
  }

  void toggleAndHostCommand()
  {
    m_manager->toggleFullscreen();
    waitForVisibility(QWindow::FullScreen);
    // The input component's "host:fullscreen" action ends in the same toggle, so a window in full
    // screen goes back to normal.
    InputComponent::instance()->runAction(QStringLiteral("host:fullscreen"));
    waitForVisibility(QWindow::Windowed);
  }

  void leavingFullScreenReturnsToMaximised()
  {
    m_window->showMaximized();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowStates() & Qt::WindowMaximized, 5000);
    QTest::ignoreMessage(QtDebugMsg, "setFullScreen(false): show + showMaximized");
    // Each ignoreMessage call accounts for one message. The line above takes the exact text, and
    // this pattern takes one more debug message of any wording.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(".*"));
    m_manager->setFullScreen(true);
    waitForVisibility(QWindow::FullScreen);
    m_manager->setFullScreen(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowStates() & Qt::WindowMaximized, 5000);
    QVERIFY(!m_manager->isFullScreen());

    // The second half starts from a normal window: leaving full screen must now give a normal
    // window again, so the maximised state of the first round must not be remembered.
    m_window->showNormal();
    waitForVisibility(QWindow::Windowed);
    QTRY_VERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
    m_manager->setFullScreen(true);
    waitForVisibility(QWindow::FullScreen);
    m_manager->setFullScreen(false);
    waitForVisibility(QWindow::Windowed);
    QVERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
  }

  void forcedFullScreenComesStraightBack()
  {
    // Turning the setting on is enough to put the window in full screen, without a call to
    // setFullScreen.
    settings()->setValue("main", "forceAlwaysFS", true);
    waitForVisibility(QWindow::FullScreen);
    QVERIFY(fullscreenSetting());

    // Created after the first switch, so a count of 0 speaks only for the brief departure that
    // follows.
    QSignalSpy switched(m_manager, &WindowManager::fullScreenSwitched);
    m_window->showNormal();
    // The window goes back to full screen, and the setting never notices it left.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->visibility(), QWindow::FullScreen, 5000);
    // The comparison above can succeed before the window has left full screen at all. After this
    // wait, the state, setting and signal count are checked once the late events are in.
    QTest::qWait(200);
    QCOMPARE(m_window->visibility(), QWindow::FullScreen);
    QVERIFY(fullscreenSetting());
    QCOMPARE(switched.count(), 0);

    // The force has to be lifted first, or the window would go straight back to full screen.
    settings()->setValue("main", "forceAlwaysFS", false);
    m_manager->setFullScreen(false);
    waitForVisibility(QWindow::Windowed);
  }

  void forcedScreen_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown screen") << "no-such-screen"
                                    << "Forced screen not found: \"no-such-screen\"";
    QTest::newRow("this screen")
      << QGuiApplication::primaryScreen()->name()
      << QStringLiteral("Forcing fullscreen to screen: \"%1\"").arg(QGuiApplication::primaryScreen()->name());
    // An empty name forces no screen, so no message is expected.
    QTest::newRow("empty") << ""
                           << "";
  }

  void forcedScreen()
  {
    QFETCH(QString, name);
    QFETCH(QString, message);

    settings()->setValue("main", "forceFSScreen", name);
    if (!message.isEmpty())
      QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    // The messages expected above are debug output. Any warning that begins with "Forc" makes the
    // test fail.
    QTest::failOnWarning(QRegularExpression("^Forc"));
    m_manager->setFullScreen(true);
    waitForVisibility(QWindow::FullScreen);
    // Holds for each row: an unknown name is reported, but full screen still happens on the
    // primary screen.
    QCOMPARE(m_window->screen(), QGuiApplication::primaryScreen());
    m_manager->setFullScreen(false);
    waitForVisibility(QWindow::Windowed);
    // Cleared so that later tests are not tied to a screen.
    settings()->setValue("main", "forceFSScreen", QString());
  }

  void webMode_data()
  {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("desktop");
    QTest::newRow("desktop") << "desktop" << true;
    QTest::newRow("tv") << "tv" << false;
    // The comparison is exact, capitals included; only "desktop" turns the property on.
    QTest::newRow("capitalised") << "Desktop" << false;
    QTest::newRow("empty") << "" << false;
  }

  void webMode()
  {
    QFETCH(QString, mode);
    QFETCH(bool, desktop);
    // Start from the opposite, so the check cannot pass by leaving the property alone. Stored natively:
    // values outside the choices stand for what an older settings file may hold.
    settings()->storeValue("main", "webMode", mode + "-before");
    // Set after the "-before" value is stored, because that store can change the property as well.
    // The next store is then a real change even for a value that was there already: "desktop" goes
    // to "desktop-before" and back to "desktop".
    m_window->setProperty("webDesktopMode", !desktop);
    settings()->storeValue("main", "webMode", mode);
    QCOMPARE(m_window->property("webDesktopMode").toBool(), desktop);
    settings()->storeValue("main", "webMode", QStringLiteral("desktop"));
  }

  void alwaysOnTopKeepsTheOtherFlags()
  {
    // An unrelated flag that must survive each change; replacing the whole set of flags instead of
    // one would lose it.
    m_window->setFlag(Qt::WindowFullscreenButtonHint, true);
    settings()->setValue("main", "alwaysOnTop", true);
    QVERIFY(m_manager->isAlwaysOnTop());
    QVERIFY(m_window->flags() & Qt::WindowFullscreenButtonHint);
    m_manager->toggleAlwaysOnTop();
    QVERIFY(!m_manager->isAlwaysOnTop());
    QVERIFY(m_window->flags() & Qt::WindowFullscreenButtonHint);
    m_manager->setAlwaysOnTop(true);
    QVERIFY(m_window->flags() & Qt::WindowStaysOnTopHint);
    m_manager->setAlwaysOnTop(false);
  }

  void cursorOverridesBalance()
  {
    QVERIFY(!QGuiApplication::overrideCursor());
    m_manager->setCursorVisibility(false);
    // Qt keeps override cursors on a stack. Hiding twice must add only one entry, or the single
    // show below would leave the blank cursor in place.
    m_manager->setCursorVisibility(false);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    m_manager->setCursorVisibility(true);
    QVERIFY(!QGuiApplication::overrideCursor());
    // Showing a cursor that is already visible must leave the empty stack as it is.
    m_manager->setCursorVisibility(true);
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  void zoomGuard()
  {
    settings()->setValue("main", "allowBrowserZoom", false);
    m_web->setProperty("zoomFactor", 2.5);
    // With zoom off, the item is back at 1.0 by the time setProperty returns; there is no polling
    // here.
    QCOMPARE(m_web->property("zoomFactor").toDouble(), 1.0);

    settings()->setValue("main", "allowBrowserZoom", true);
    m_web->setProperty("zoomFactor", 1.5);
    QCOMPARE(m_web->property("zoomFactor").toDouble(), 1.5);

    // Turning zoom off snaps an earlier zoom back; turning it on again leaves the page's own zoom alone.
    settings()->setValue("main", "allowBrowserZoom", false);
    QCOMPARE(m_web->property("zoomFactor").toDouble(), 1.0);
    settings()->setValue("main", "allowBrowserZoom", true);
    m_web->setProperty("zoomFactor", 0.8);
    // Sets another value of the same section, which must not reset the page's zoom of 0.8.
    settings()->setValue("main", "alwaysOnTop", false);
    QCOMPARE(m_web->property("zoomFactor").toDouble(), 0.8);
    m_web->setProperty("zoomFactor", 1.0);
  }

  void raiseRestoresAMinimisedWindow()
  {
    m_window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->windowStates() & Qt::WindowMinimized, 5000);
    m_manager->raiseWindow();
    // Checked at once: raiseWindow() must have cleared the minimised state when it returns.
    QVERIFY(!(m_window->windowStates() & Qt::WindowMinimized));
    QVERIFY(m_window->isVisible());
  }

  void debugOverlay()
  {
    // The text stays empty until the overlay is turned on, and is filled as soon as showDebugLayer
    // is set.
    QCOMPARE(m_window->property("debugInfo").toString(), QString());
    m_window->setProperty("showDebugLayer", true);
    const QString first = m_window->property("debugInfo").toString();
    QVERIFY2(first.startsWith("Marlowen\n  Version: 2.0.0-dev"), qPrintable(first));
    QVERIFY(first.contains("\nQt windowing info:\n"));
    // The display component was handed the window and reports the display under it.
    QVERIFY2(first.contains("\nDisplay\n  Current screen: #0 Emulated Display Adapter\n"
                            "  Current mode: #7  1920 x 1080 x 32bpp @60Hz\n\n"),
             qPrintable(first));
    QVERIFY(first.contains(QStringLiteral("  Screen \"%1\"").arg(QGuiApplication::primaryScreen()->name())));
    // The window has rendered, so the scene was synchronised with an OpenGL context current.
    QVERIFY2(first.contains("\nOpenGL:\n"), qPrintable(first));

    // The overlay text follows the window while it shows.
    m_window->resize(500, 300);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->property("debugInfo").toString().contains("500x300"), 5000);

    m_window->setProperty("showDebugLayer", false);
    // Lets updates already under way finish before the text is noted.
    QTest::qWait(100);
    const QString stopped = m_window->property("debugInfo").toString();
    m_window->resize(520, 310);
    // Waits well past the resize to 520x310, so a periodic or delayed update that was still
    // running would show up as changed text.
    QTest::qWait(2500);
    QCOMPARE(m_window->property("debugInfo").toString(), stopped);
  }

  void currentScreen()
  {
    QCOMPARE(m_manager->screenForWindow(), QGuiApplication::primaryScreen());
    QCOMPARE(m_manager->currentScreenName(), QGuiApplication::primaryScreen()->name());
    // A window that overlaps no screen belongs to the primary screen.
    m_window->setPosition(-5000, -5000);
    // The move has to have taken effect first, or the check below would still see the window on
    // the screen.
    QTRY_COMPARE(m_window->position(), QPoint(-5000, -5000));
    QCOMPARE(m_manager->screenForWindow(), QGuiApplication::primaryScreen());
    // Brings the shared window back onto the screen.
    m_window->setPosition(0, 0);
  }
};

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
