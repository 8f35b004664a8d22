// The display component over emulated machines: switching for a frame rate, the restore, the host
// command "switch", the refresh rate, the re-scan after screen changes and the debug text.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "DisplayTestSupport.h"
#include "components/display/DisplayComponent.h"
#include "components/display/DisplayManager.h"
#include "input/InputComponent.h"
#include "components/player/PlayerTestSupport.h"

namespace
{
// The public constructor lets a test own its component, so each test starts with nothing
// remembered from the one before.
class TestDisplay : public DisplayComponent
{
public:
  TestDisplay() = default;
};

// Positions in this list are the mode ids the tests expect: #0 is 23.976 Hz, #3 is 50 Hz, #6 the
// interlaced twin and #7 the one smaller size. Entry #8 repeats #5, so a lookup by content has two
// candidates. Inserting or reordering entries shifts the "#5" and "mode=" numbers used below.
const QStringList kFilmModes{"1920x1080x32@23",  "1920x1080x32@24", "1920x1080x32@25",
                             "1920x1080x32@50",  "1920x1080x32@59", "1920x1080x32@60",
                             "1920x1080x32@60i", "1280x720x32@60",  "1920x1080x32@60"};
const int kSixty = 5;
}

// Each test gets a new machine, journal, component and window from init(). The tests then judge a
// switch by the mode the emulation reports afterwards and by the number of journalled change
// calls.
class TestDisplayComponent : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

  void withoutDisplaysTheComponentStaysOut();
  void filmThenPalKeepsTheFirstModeToGoBackTo();
  void bestMatchIsCurrent();
  void failedSwitch();
  void windowOffEveryDisplay();
  void restoreWithNothingRemembered();
  void switchCommand_data();
  void switchCommand();
  void switchCommandForgetsTheRememberedMode();
  void switchCommandFailure();
  void switchCommandAsHostAction();
  void refreshRateNow();
  void screenChangesWithinASecondRescanOnce();
  void debugInformation();

private:
  // Asks for the mode of display 0 through the manager. The text pads the width to five
  // characters, which is why the expected strings begin with a blank.
  QString currentText() { return m_display->displayManager()->currentVideoMode(0)->text(); }
  // Counts change calls since init(), because each test has a journal of its own.
  int switchCount() const { return m_journal->calls(QStringLiteral("ChangeDisplaySettingsExW")).size(); }

  QTemporaryDir m_data;
  std::unique_ptr<TestDisplay> m_display;
  std::unique_ptr<QWindow> m_window;
  std::unique_ptr<EmulationJournal> m_journal;
};

void TestDisplayComponent::initTestCase()
{
  QVERIFY(activateTestProfile(m_data));
}

// The order matters: the machine must be in place before initialize() scans it, and the journal
// before the first call worth counting. The window lies wholly inside the 1920x1080 display at the
// origin, so looking up the window's display finds #0.
void TestDisplayComponent::init()
{
  useMachine({emulatedAdapter(kFilmModes, kSixty)});
  m_journal = std::make_unique<EmulationJournal>();
  m_display = std::make_unique<TestDisplay>();
  QVERIFY(m_display->initialize());
  m_window = std::make_unique<QWindow>();
  m_window->setGeometry(100, 100, 640, 360);
  m_display->setHostWindow(m_window.get());
}

// The component goes before the window because it was handed the window's raw pointer. The
// emulation is reset last, when no object of the test is left that could still ask it.
void TestDisplayComponent::cleanup()
{
  m_display.reset();
  m_window.reset();
  m_journal.reset();
  WinDisplayEmulation::reset();
}

// State flags of 0 mean the adapter is not attached to the desktop, so the scan finds no display.
// The component must still emit refreshRateChanged once and answer later calls with false or 0.0,
// even with a host window set.
void TestDisplayComponent::withoutDisplaysTheComponentStaysOut()
{
  useMachine({emulatedAdapter({"1920x1080x32@60"}, 0, 0)});
  TestDisplay display;
  QSignalSpy rateChanged(&display, &DisplayComponent::refreshRateChanged);
  QVERIFY(!display.initialize());
  QCOMPARE(rateChanged.size(), 1);
  display.setHostWindow(m_window.get());
  QVERIFY(!display.switchForFrameRate(23.976f));
  QCOMPARE(display.refreshRateNow(), 0.0);
  QVERIFY(!display.restorePreviousVideoMode());
}

// The second switch starts from 23.976 Hz but must not overwrite the remembered #5, or the restore
// would end at the film rate. For 25 fps the list offers 25 Hz (#2) and 50 Hz (#3); landing on 50
// shows the rule against 25 and 30 Hz at work.
void TestDisplayComponent::filmThenPalKeepsTheFirstModeToGoBackTo()
{
  LogCapture log;
  QVERIFY(m_display->switchForFrameRate(23.976f));
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @23.976Hz"));
  QVERIFY(
    m_display->debugInformation().contains(QStringLiteral("  Switch back to mode: #5  1920 x 1080 x 32bpp @60Hz\n")));

  QVERIFY(m_display->switchForFrameRate(25.0f));
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @50Hz"));
  QVERIFY(
    m_display->debugInformation().contains(QStringLiteral("  Switch back to mode: #5  1920 x 1080 x 32bpp @60Hz\n")));

  QVERIFY(m_display->restorePreviousVideoMode());
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @60Hz"));
  // One call each for film, PAL and the restore.
  QCOMPARE(switchCount(), 3);
  QVERIFY(!m_display->debugInformation().contains(QStringLiteral("Switch back")));
  QCOMPARE(log.count(QStringLiteral("Restoring VideoMode to")), 1);

  // Forgotten: a second restore has nothing to go back to.
  QVERIFY(!m_display->restorePreviousVideoMode());
  QCOMPARE(switchCount(), 3);
}

// switchForFrameRate() returns false both when the best mode is already active and when a switch
// fails, so the log line and the call count tell the two apart.
void TestDisplayComponent::bestMatchIsCurrent()
{
  LogCapture log;
  QVERIFY(!m_display->switchForFrameRate(60.0f));
  QCOMPARE(log.count(QStringLiteral("No better video mode than the currently active one found.")), 1);
  QCOMPARE(switchCount(), 0);
  // The current mode was still remembered; the restore finds it current and switches nothing.
  QVERIFY(m_display->debugInformation().contains(QStringLiteral("Switch back to mode: #5 ")));
  QVERIFY(m_display->restorePreviousVideoMode());
  QCOMPARE(switchCount(), 0);
  QVERIFY(!m_display->debugInformation().contains(QStringLiteral("Switch back")));
}

// Replaces the machine after init() has scanned it. The mode list is identical, so the scanned ids
// still fit and just the outcome of the change differs; DISP_CHANGE_FAILED is the -1 in the log.
void TestDisplayComponent::failedSwitch()
{
  useMachine({emulatedAdapter(kFilmModes, kSixty)}, DISP_CHANGE_FAILED);
  LogCapture log;
  QVERIFY(!m_display->switchForFrameRate(23.976f));
  QCOMPARE(log.count(QStringLiteral("Mode switching failed.")), 1);
  QCOMPARE(log.count(QStringLiteral("Failed to changed DisplayMode, error -1")), 1);
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @60Hz"));
}

// The point 5000,5000 lies far outside the 1920x1080 display, so the lookup gives index -1 and the
// switch stops before any change call.
void TestDisplayComponent::windowOffEveryDisplay()
{
  m_window->setGeometry(5000, 5000, 100, 100);
  LogCapture log;
  QVERIFY(!m_display->switchForFrameRate(23.976f));
  QCOMPARE(log.count(QStringLiteral("Not switching rate - current display not found.")), 1);
  QCOMPARE(log.count(QStringLiteral("Display index: -1")), 1);
  QCOMPARE(switchCount(), 0);
}

void TestDisplayComponent::restoreWithNothingRemembered()
{
  QVERIFY(!m_display->restorePreviousVideoMode());
  QCOMPARE(switchCount(), 0);
}

// Rows run against kFilmModes with #5 current. A piece that is left out keeps the current mode's
// value, and a piece that can't be read is skipped while the rest of the command still counts.
void TestDisplayComponent::switchCommand_data()
{
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("expected"); // the mode afterwards
  QTest::addColumn<QString>("logLine");

  const QString found = QStringLiteral("Found mode to switch to:");
  QTest::newRow("size and rate") << "1920x1080 23.976hz"
                                 << " 1920 x 1080 x 32bpp @23.976Hz" << found;
  // 24 Hz (#1) and 25 Hz (#2) are both 0.5 away from 24.5; the expected answer is the entry with
  // the lower id.
  QTest::newRow("rate only, nearest listed") << "24.5hz"
                                             << " 1920 x 1080 x 32bpp @24Hz" << found;
  QTest::newRow("interlaced twin") << "i"
                                   << " 1920 x 1080ix 32bpp @60Hz" << found;
  QTest::newRow("other size") << "1280x720"
                              << " 1280 x  720 x 32bpp @60Hz" << found;
  // Only the rate may be approximated. 1280x720 is listed in progressive form alone, so "i" leaves
  // no candidate and the mode stays as it was.
  QTest::newRow("size not listed") << "1280x720 50hz i"
                                   << " 1920 x 1080 x 32bpp @60Hz"
                                   << "Requested mode not found.";
  QTest::newRow("unknown size") << "1024x768"
                                << " 1920 x 1080 x 32bpp @60Hz"
                                << "Requested mode not found.";
  // An explicit id overrides size and scan wherever it stands in the command: #3 is 1920x1080
  // progressive at 50 Hz, although the other pieces ask for 1280x720 interlaced.
  QTest::newRow("explicit mode wins") << "1280x720 mode=3 i"
                                      << " 1920 x 1080 x 32bpp @50Hz" << found;
  QTest::newRow("later explicit mode replaces") << "mode=0 mode=1"
                                                << " 1920 x 1080 x 32bpp @24Hz" << found;
  QTest::newRow("explicit mode beyond the list is ignored") << "mode=999"
                                                            << " 1920 x 1080 x 32bpp @60Hz" << found;
  QTest::newRow("capital Hz is ignored") << "60Hz"
                                         << " 1920 x 1080 x 32bpp @60Hz" << found;
  // The 25 Hz mode itself is taken here, whereas switchForFrameRate(25) goes to 50 Hz: a command
  // gets the rate it names.
  QTest::newRow("unreadable rate is ignored") << "fasthz 25hz"
                                              << " 1920 x 1080 x 32bpp @25Hz" << found;
  QTest::newRow("three-part size is ignored") << "1x2x3 50hz"
                                              << " 1920 x 1080 x 32bpp @50Hz" << found;
  QTest::newRow("empty pieces") << "  23.976hz  "
                                << " 1920 x 1080 x 32bpp @23.976Hz" << found;
  // The later "p" cancels the "i", and 59.94 finds the entry listed as 59, whose rate is 60/1.001.
  QTest::newRow("p after i") << "i p 59.94hz"
                             << " 1920 x 1080 x 32bpp @59.9401Hz" << found;
}

void TestDisplayComponent::switchCommand()
{
  QFETCH(QString, command);
  QFETCH(QString, expected);
  QFETCH(QString, logLine);
  LogCapture log;
  m_display->switchCommand(command);
  QCOMPARE(currentText(), expected);
  QVERIFY2(log.count(logLine) == 1, qPrintable(log.lines().join(QLatin1Char('\n'))));
  QVERIFY(log.count(QStringLiteral("Current mode:")) == 1);
  // Rows that end on the current mode leave open whether a change call was made; a request that
  // finds no mode must make none.
  if (logLine == QLatin1String("Requested mode not found."))
    QCOMPARE(switchCount(), 0);
}

// A command that succeeds replaces the automatic switch as the user's choice, so the remembered #5
// is dropped even though the command changed nothing visible.
void TestDisplayComponent::switchCommandForgetsTheRememberedMode()
{
  QVERIFY(m_display->switchForFrameRate(23.976f));
  m_display->switchCommand(QStringLiteral("mode=999"));
  // The piece is ignored; the closest match is the current mode itself, the lowest of identical entries.
  QCOMPARE(m_display->displayManager()->currentModeOf(0), 0);
  QVERIFY(!m_display->restorePreviousVideoMode());
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @23.976Hz"));
}

void TestDisplayComponent::switchCommandFailure()
{
  QVERIFY(m_display->switchForFrameRate(23.976f));
  // Installing a machine replaces the emulated state, so the new one has to start at mode 0, where
  // the film switch had left the old one.
  useMachine({emulatedAdapter(kFilmModes, 0)}, DISP_CHANGE_BADMODE);
  LogCapture log;
  m_display->switchCommand(QStringLiteral("60hz"));
  QCOMPARE(log.count(QStringLiteral("Switching failed.")), 1);
  // Nothing changed, so the remembered mode stays for the restore.
  QVERIFY(m_display->debugInformation().contains(QStringLiteral("Switch back to mode: #5 ")));
}

// init() stops at initialize(), so the test runs postInitialize() itself before sending the
// action. What follows "host:switch " reaches the component as the command text.
void TestDisplayComponent::switchCommandAsHostAction()
{
  m_display->postInitialize();
  InputComponent::instance()->runAction(QStringLiteral("host:switch 1920x1080 50hz"));
  QCOMPARE(currentText(), QStringLiteral(" 1920 x 1080 x 32bpp @50Hz"));
}

void TestDisplayComponent::refreshRateNow()
{
  QCOMPARE(m_display->refreshRateNow(), 60.0);
  QVERIFY(m_display->switchForFrameRate(23.976f));
  // The expected value is computed in float and then widened, as a double literal 23.976 would not
  // compare equal to it.
  QCOMPARE(m_display->refreshRateNow(), double(24.0f / 1.001f));

  // Without a window there is no display to look up, and the rate is reported as 0.0 even though a
  // display exists.
  m_display->setHostWindow(nullptr);
  QCOMPARE(m_display->refreshRateNow(), 0.0);
}

// Each notification is logged at once, while the re-scan and its signal come later from the event
// loop. The capture starts after init(), so the single "found 1 Display(s)" line belongs to the
// re-scan and shows that three notifications led to one.
void TestDisplayComponent::screenChangesWithinASecondRescanOnce()
{
  QSignalSpy rateChanged(m_display.get(), &DisplayComponent::refreshRateChanged);
  LogCapture log;
  m_display->monitorChange();
  m_display->monitorChange();
  m_display->monitorChange();
  QCOMPARE(log.count(QStringLiteral("Monitor change detected.")), 3);
  QCOMPARE(rateChanged.size(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(rateChanged.size(), 1, 5000);
  QCOMPARE(log.count(QStringLiteral("DisplayManager found 1 Display(s).")), 1);

  // Once it ran, the next notification schedules a re-scan of its own.
  m_display->monitorChange();
  QTRY_COMPARE_WITH_TIMEOUT(rateChanged.size(), 2, 5000);
}

// Compares the whole text, so a change of wording or spacing breaks it. No "Switch back" line
// appears because nothing has been remembered. The two blanks before 1920 are a separator and the
// padding of the mode text.
void TestDisplayComponent::debugInformation()
{
  QCOMPARE(m_display->debugInformation(), QStringLiteral("Display\n"
                                                         "  Current screen: #0 Emulated Display Adapter\n"
                                                         "  Current mode: #5  1920 x 1080 x 32bpp @60Hz\n"
                                                         "\n"));

  m_display->setHostWindow(nullptr);
  LogCapture log;
  QCOMPARE(m_display->debugInformation(), QStringLiteral("Display\n  Current screen: (not found)\n\n"));
  // Asked silently: none of the component's own lookup lines.
  QCOMPARE(log.count(QStringLiteral("Display index:")), 0);

  // Never initialized, so it has no manager and must say so instead of looking for a screen.
  TestDisplay bare;
  QCOMPARE(bare.debugInformation(), QStringLiteral("Display\n  (no DisplayManager initialized)\n\n"));
}

QTEST_MAIN(TestDisplayComponent)
#include "tst_displaycomponent.moc"
