// The Windows display back-end over emulated machines.
#include <QGuiApplication>
#include <QTest>

#include "DisplayTestSupport.h"
#include "components/display/DisplayManagerWin.h"
#include "components/player/PlayerTestSupport.h"

// Covers what the back-end makes of the Windows answers: rates, ids, positions and flags on the
// way in, and the exact change call on the way out.
class TestDisplayManagerWin : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanup();

  void reportedRates_data();
  void reportedRates();
  void identicalModesGiveTheLowestId();
  void adaptersLeftOutKeepTheirNumbers();
  void noDisplay();
  void scanLogsTheModel();
  void missingPrimaryIsOnlyLogged();
  void unreadableCurrentSettings();
  void displayAt_data();
  void displayAt();
  void applyModeSwitchesTemporarily();
  void applyModeOutsideTheListCallsNothing_data();
  void applyModeOutsideTheListCallsNothing();
  void rejectedSwitch();
  void defaultMachine();

private:
  // A second display of 1280x720 whose left edge touches the right edge of a 1920 wide first one.
  // The default flag 1 means attached to the desktop but not primary.
  static QJsonObject sideBySide(int secondFlags = 1);
  QTemporaryDir m_data;
};

void TestDisplayManagerWin::initTestCase()
{
  QVERIFY(activateTestProfile(m_data));
}

void TestDisplayManagerWin::cleanup()
{
  WinDisplayEmulation::reset();
}

// Windows reports whole numbers, so 59, 29 and 23 stand for the NTSC rates and are read as (n + 1)
// / 1.001; 59 gives 60 / 1.001, about 59.94. Other numbers, 119 among them, are taken as they are.
void TestDisplayManagerWin::reportedRates_data()
{
  QTest::addColumn<QString>("mode");
  QTest::addColumn<float>("rate");
  QTest::addColumn<QString>("text");
  QTest::newRow("59") << "1920x1080x32@59" << 60.0f / 1.001f << QStringLiteral(" 1920 x 1080 x 32bpp @59.9401Hz");
  QTest::newRow("29") << "1920x1080x32@29" << 30.0f / 1.001f << QStringLiteral(" 1920 x 1080 x 32bpp @29.97Hz");
  QTest::newRow("23") << "1920x1080x32@23" << 24.0f / 1.001f << QStringLiteral(" 1920 x 1080 x 32bpp @23.976Hz");
  QTest::newRow("60 stays") << "1920x1080x32@60" << 60.0f << QStringLiteral(" 1920 x 1080 x 32bpp @60Hz");
  QTest::newRow("119 stays") << "1920x1080x32@119" << 119.0f << QStringLiteral(" 1920 x 1080 x 32bpp @119Hz");
  QTest::newRow("interlaced 50") << "1920x1080x16@50i" << 50.0f << QStringLiteral(" 1920 x 1080ix 16bpp @50Hz");
}

// Checks the rate both in the scanned list and in the freshly read current mode. The two must be
// converted alike, or the current mode would not be found in the list and currentModeOf() could
// not answer 0.
void TestDisplayManagerWin::reportedRates()
{
  QFETCH(QString, mode);
  QFETCH(float, rate);
  QFETCH(QString, text);
  useMachine({emulatedAdapter({mode}, 0)});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  const VideoModePtr listed = manager.displays.value(0)->modes.value(0);
  QCOMPARE(listed->refreshRate, rate);
  QCOMPARE(listed->text(), text);
  QCOMPARE(manager.currentModeOf(0), 0);
  QCOMPARE(manager.currentVideoMode(0)->refreshRate, rate);
}

// The current mode is found by comparing its values with the list. Entry #3 is set but #1 is equal
// to it, so the answer is 1; both entries stay in the list, which keeps later ids unchanged.
void TestDisplayManagerWin::identicalModesGiveTheLowestId()
{
  useMachine({emulatedAdapter({"1920x1080x32@50", "1920x1080x32@60", "1920x1080x32@24", "1920x1080x32@60"}, 3)});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.displays.value(0)->modes.size(), 4);
  QCOMPARE(manager.currentModeOf(0), 1);
}

QJsonObject TestDisplayManagerWin::sideBySide(int secondFlags)
{
  return emulatedAdapter({"1280x720x32@60", "1280x720x32@50"}, 0, secondFlags, 1920, 0,
                         QStringLiteral("Second Adapter"));
}

// Flags of 0 (detached) and 8 (mirroring driver) keep an adapter out of the model, while 1 and 2
// let it in. Display ids are the adapter numbers, so gaps remain: with five adapters the keys are
// 0, 3 and 4. Code that walks the displays must use the keys and not count up to the size.
void TestDisplayManagerWin::adaptersLeftOutKeepTheirNumbers()
{
  const QJsonObject first = emulatedAdapter({"1920x1080x32@60"}, 0, 5);
  const QJsonObject detached = emulatedAdapter({"800x600x32@60"}, 0, 0, 0, 0, QStringLiteral("Detached"));
  const QJsonObject mirror = emulatedAdapter({"800x600x32@60"}, 0, 8, 0, 0, QStringLiteral("Mirror"));
  const QJsonObject multiDriver = emulatedAdapter({"1024x768x32@60"}, 0, 2, 3200, 0, QStringLiteral("Multi"));
  useMachine({first, detached, mirror, sideBySide(), multiDriver});

  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.displays.keys(), (QList<int>{0, 3, 4}));
  QCOMPARE(manager.displays.value(3)->name, QStringLiteral("Second Adapter"));
  QCOMPARE(manager.displays.value(3)->id, 3);
  QCOMPARE(manager.displays.value(4)->name, QStringLiteral("Multi"));
  QCOMPARE(manager.displays.value(3)->modes.size(), 2);
  QCOMPARE(manager.currentModeOf(3), 0);
  // Number 1 belongs to the detached adapter, so a lookup with it has to fail and not slide on to
  // the next display.
  QVERIFY(!manager.isValidDisplay(1));
  QCOMPARE(manager.currentModeOf(1), -1);
  QCOMPARE(manager.primaryDisplay(), 0);
}

// The scan reports failure and leaves the model empty; a position lookup afterwards finds nothing
// and gives -1.
void TestDisplayManagerWin::noDisplay()
{
  useMachine({emulatedAdapter({"800x600x32@60"}, 0, 0)});
  DisplayManagerWin manager;
  LogCapture log;
  QVERIFY(!manager.scanDisplays());
  QVERIFY(manager.displays.isEmpty());
  QCOMPARE(log.count(QStringLiteral("No display found.")), 1);
  QCOMPARE(manager.displayAt(0, 0), -1);
}

void TestDisplayManagerWin::scanLogsTheModel()
{
  useMachine({emulatedAdapter({"1920x1080x32@23", "1920x1080x32@60"}, 1)});
  DisplayManagerWin manager;
  // Has to exist before the scan, since the scan itself writes the lines that are checked.
  LogCapture log;
  QVERIFY(manager.scanDisplays());
  const QStringList lines = log.lines();
  QVERIFY(lines.contains(QStringLiteral("DisplayManager found 1 Display(s).")));
  QVERIFY(lines.contains(QStringLiteral("Available modes for Display #0 (Emulated Display Adapter)")));
  QVERIFY(lines.contains(QStringLiteral("Mode  0:  1920 x 1080 x 32bpp @23.976Hz")));
  QVERIFY(lines.contains(QStringLiteral("Mode  1:  1920 x 1080 x 32bpp @60Hz")));
  QVERIFY(lines.contains(
    QStringLiteral("DisplayManager : Current Display Mode on Display #0 is  1920 x 1080 x 32bpp @60Hz")));
}

// Flag 1 without 4 gives an attached display that is not primary. The scan still succeeds, so
// callers of primaryDisplay() must be ready for -1.
void TestDisplayManagerWin::missingPrimaryIsOnlyLogged()
{
  useMachine({emulatedAdapter({"1920x1080x32@60"}, 0, 1)});
  DisplayManagerWin manager;
  LogCapture log;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.primaryDisplay(), -1);
  QCOMPARE(log.count(QStringLiteral("DisplayManager : unable to retrieve main display")), 1);
}

// The first adapter lists its modes but refuses to tell its current settings. It stays in the
// model with current mode -1 and a null video mode, so callers must test the pointer before using
// it.
void TestDisplayManagerWin::unreadableCurrentSettings()
{
  QJsonObject broken = emulatedAdapter({"1920x1080x32@60"}, 0);
  broken.insert(QStringLiteral("currentReadable"), false);
  useMachine({broken, sideBySide()});
  DisplayManagerWin manager;
  LogCapture log;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(log.count(QStringLiteral("DisplayManager : unable to retrieve current video mode")), 1);
  QCOMPARE(manager.currentModeOf(0), -1);
  QVERIFY(log.count(QStringLiteral("Failed to retrieve current mode")) >= 2);
  QVERIFY(!manager.currentVideoMode(0));
  // The unreadable display is passed over; the next one still answers.
  QCOMPARE(manager.displayAt(1920, 10), 1);
  QCOMPARE(log.count(QStringLiteral("Failed to retrieve current mode.")), 1);
}

// The right and bottom edges are exclusive: x = 1919 is still on the first display and x = 1920
// already on the second. The second is 1280x720 at 1920,0, so its last pixel is 3199,719, and y =
// 720 is below it although the first display reaches further down.
void TestDisplayManagerWin::displayAt_data()
{
  QTest::addColumn<QPoint>("point");
  QTest::addColumn<int>("expected");
  QTest::newRow("top-left corner") << QPoint(0, 0) << 0;
  QTest::newRow("bottom-right pixel") << QPoint(1919, 1079) << 0;
  QTest::newRow("second display's first column") << QPoint(1920, 0) << 1;
  QTest::newRow("second display's last pixel") << QPoint(3199, 719) << 1;
  QTest::newRow("below the second display") << QPoint(2000, 720) << -1;
  QTest::newRow("right of everything") << QPoint(3200, 0) << -1;
  QTest::newRow("left of everything") << QPoint(-1, 10) << -1;
}

void TestDisplayManagerWin::displayAt()
{
  QFETCH(QPoint, point);
  QFETCH(int, expected);
  useMachine({emulatedAdapter({"1920x1080x32@60"}, 0), sideBySide()});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  LogCapture log;
  QCOMPARE(manager.displayAt(point), expected);
  // The search logs each display it looks at and stops at the first hit: one line for display 0,
  // two for display 1, and two as well when neither contains the point.
  QCOMPARE(log.count(QStringLiteral("Looking at display")), expected < 0 ? 2 : expected + 1);
  // The second display's rectangle is logged only if the first one did not match, which includes a
  // complete miss.
  QVERIFY(log.count(QStringLiteral("Position on virtual desktop: QRect(1920,0 1280x720)")) == (expected != 0 ? 1 : 0));
}

// Checks the call itself as well as its effect. CDS_FULLSCREEN marks the change as temporary, so
// Windows does not keep it as the user's stored setting.
void TestDisplayManagerWin::applyModeSwitchesTemporarily()
{
  useMachine({emulatedAdapter({"1920x1080x32@23", "1920x1080x32@24", "1920x1080x32@60"}, 2)});
  EmulationJournal journal;
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QVERIFY(manager.applyMode(0, 0));
  QCOMPARE(manager.currentModeOf(0), 0);

  const QList<QJsonObject> switches = journal.calls(QStringLiteral("ChangeDisplaySettingsExW"));
  QCOMPARE(switches.size(), 1);
  QCOMPARE(switches.at(0).value(QStringLiteral("flags")).toInt(), int(CDS_FULLSCREEN));
  // The mask names width (0x80000), height (0x100000), display flags (0x200000) and frequency
  // (0x400000). The display flags carry the scan type, without which interlaced and progressive
  // twins could not be told apart.
  QCOMPARE(switches.at(0).value(QStringLiteral("fields")).toInt(), 0x780000);
  // The model holds 23.976 for this mode, but Windows must get back the whole number 23 that it
  // listed.
  QCOMPARE(switches.at(0).value(QStringLiteral("mode")).toString(), QStringLiteral("1920x1080x32@23"));
  // Device names count from 1, so display id 0 is DISPLAY1.
  QCOMPARE(switches.at(0).value(QStringLiteral("deviceName")).toString(), QStringLiteral("\\\\.\\DISPLAY1"));
  // The back-end sets the size fields Windows checks; the emulation refuses the calls otherwise.
  for (const QJsonObject& call : journal.calls())
    QVERIFY2(!call.contains(QStringLiteral("error")), qPrintable(QJsonDocument(call).toJson()));
}

// The machine has three modes on one display, so 3 is the first id past the end. Each row must be
// refused before Windows is asked.
void TestDisplayManagerWin::applyModeOutsideTheListCallsNothing_data()
{
  QTest::addColumn<int>("display");
  QTest::addColumn<int>("mode");
  QTest::newRow("the mode count") << 0 << 3;
  QTest::newRow("far beyond") << 0 << 999;
  QTest::newRow("negative") << 0 << -1;
  QTest::newRow("no such display") << 2 << 0;
}

void TestDisplayManagerWin::applyModeOutsideTheListCallsNothing()
{
  QFETCH(int, display);
  QFETCH(int, mode);
  useMachine({emulatedAdapter({"1920x1080x32@23", "1920x1080x32@24", "1920x1080x32@60"}, 2)});
  EmulationJournal journal;
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  // Drops what the scan may have journalled, so that an empty journal afterwards speaks for
  // applyMode() alone.
  journal.clear();
  QVERIFY(!manager.applyMode(display, mode));
  QVERIFY(journal.calls().isEmpty());
  QCOMPARE(manager.currentModeOf(0), 2);
}

// DISP_CHANGE_BADMODE is the -2 in the log. After the refusal the manager must go on reporting the
// old mode, id 1, and not the requested one.
void TestDisplayManagerWin::rejectedSwitch()
{
  useMachine({emulatedAdapter({"1920x1080x32@23", "1920x1080x32@60"}, 1)}, DISP_CHANGE_BADMODE);
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  LogCapture log;
  QVERIFY(!manager.applyMode(0, 0));
  QCOMPARE(log.count(QStringLiteral("Failed to changed DisplayMode, error -2")), 1);
  QCOMPARE(manager.currentModeOf(0), 1);
}

// The 16 modes are eight rates, each progressive and interlaced. Only the progressive ones are
// collected, in list order, so the comparison also pins that order.
void TestDisplayManagerWin::defaultMachine()
{
  // The built-in machine: one 1920x1080 display at 60 Hz with the film, PAL and NTSC rates in both scans.
  WinDisplayEmulation::setMachine(QJsonObject());
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.displays.size(), 1);
  QCOMPARE(manager.displays.value(0)->modes.size(), 16);
  QCOMPARE(manager.primaryDisplay(), 0);
  QCOMPARE(manager.currentVideoMode(0)->text(), QStringLiteral(" 1920 x 1080 x 32bpp @60Hz"));
  QStringList rates;
  // as_const keeps the loop from detaching the implicitly shared Qt container.
  for (const VideoModePtr& mode : std::as_const(manager.displays.value(0)->modes))
  {
    QCOMPARE(mode->bitsPerPixel, 32);
    // Six significant digits, as in the mode texts, turn 60 / 1.001 into 59.9401.
    if (!mode->interlaced)
      rates << QString::number(mode->refreshRate, 'g', 6);
  }
  QCOMPARE(rates, (QStringList{"23.976", "24", "25", "29.97", "30", "50", "59.9401", "60"}));
  // The primary display starts where the Qt screen does, so a window on that screen is on it.
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  QCOMPARE(manager.displayAt(origin + QPoint(10, 10)), 0);
}

QTEST_MAIN(TestDisplayManagerWin)
#include "tst_displaymanagerwin.moc"
