// The rate matching of the display model, over emulated machines.
#include <QGuiApplication>
#include <QTest>

#include "DisplayTestSupport.h"
#include "components/display/DisplayManagerWin.h"
#include "components/player/PlayerTestSupport.h"
#include "settings/SettingsComponent.h"

// Checks the choice of a mode for a frame rate, the multiple test beneath it, and the small
// lookups on the scanned model. Tests that need a model install a machine and scan it with a
// manager of their own.
class TestDisplayManager : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanup();

  void scoring_data();
  void scoring();
  void workedExampleWeights();
  void rateIsMultiple_data();
  void rateIsMultiple();
  void modeText_data();
  void modeText();
  void modeExists_data();
  void modeExists();
  void findLargestMode_data();
  void findLargestMode();

private:
  // The setting lives in the SettingsComponent singleton and so outlasts the test that changes it;
  // cleanup() turns it back on.
  void setAvoid25And30(bool on)
  {
    SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("refreshrate.avoid_25hz_30hz"), on);
  }

  QTemporaryDir m_data;
};

void TestDisplayManager::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY(activateTestProfile(m_data));
}

void TestDisplayManager::cleanup()
{
  setAvoid25And30(true);
  WinDisplayEmulation::reset();
}

// The expected number is a mode id, meaning the position in the row's list, or -1 for no choice.
// An empty logLine means that the matcher must write no RefreshMatch line at all.
void TestDisplayManager::scoring_data()
{
  QTest::addColumn<QStringList>("modes");
  QTest::addColumn<int>("current");
  QTest::addColumn<float>("frameRate");
  QTest::addColumn<bool>("avoid25And30");
  QTest::addColumn<int>("expected");
  QTest::addColumn<QString>("logLine");

  const QString found = QStringLiteral("DisplayManager RefreshMatch : found a suitable mode : ");
  const QString none = QStringLiteral("DisplayManager RefreshMatch : found no suitable videomode");
  // Only the first entry has the current resolution. With the rule on, 30 Hz is dropped and the
  // 1280x720 modes don't qualify, which leaves -1; with it off, 30 Hz stays a candidate although
  // it is no multiple of 23.976.
  const QStringList thirty{"1920x1080x32@30", "1280x720x32@60", "1280x720x32@24"};
  const QStringList twentyFive{"1920x1080x32@25", "1920x1080x32@50", "1920x1080x32@60"};

  QTest::newRow("30 Hz display, 25/30 rule on: nothing left") << thirty << 0 << 23.976f << true << -1 << none;
  QTest::newRow("30 Hz display, rule off: the current mode") << thirty << 0 << 23.976f << false << 0 << found;
  QTest::newRow("25 fps, rule on: 50 Hz") << twentyFive << 2 << 25.0f << true << 1 << found;
  QTest::newRow("25 fps, rule off: 25 Hz") << twentyFive << 2 << 25.0f << false << 0 << found;
  // The entry listed as 29 is read as 30/1.001, about 29.97 Hz. It fits the frame rate exactly,
  // yet the rule removes it and 60 Hz is chosen.
  QTest::newRow("29.97 Hz falls under the 30 Hz rule") << QStringList{"1920x1080x32@29", "1920x1080x32@60"} << 1
                                                       << 29.97f << true << 1 << QStringLiteral("skipping rate ");
  QTest::newRow("23.976 fps: 23.976 beats 24, 59.94 and 60")
    << QStringList{"1920x1080x32@23", "1920x1080x32@24", "1920x1080x32@59", "1920x1080x32@60"} << 3 << 23.976f << true
    << 0 << found;
  QTest::newRow("another resolution is never chosen")
    << QStringList{"1920x1080x32@60", "3840x2160x32@23"} << 0 << 23.976f << true << 0 << found;
  // 48 is twice and 72 three times the frame rate. The current 60 Hz is no multiple of 24, and its
  // bonus does not make up for that.
  QTest::newRow("equal weights go to the lowest id")
    << QStringList{"1920x1080x32@48", "1920x1080x32@72", "1920x1080x32@60"} << 2 << 24.0f << true << 0 << found;
  QTest::newRow("the current mode's +5 wins over an equal other")
    << QStringList{"1920x1080x32@50", "1920x1080x32@60"} << 1 << 120.0f << true << 1 << found;
  // Entry #2 is set as current, but #1 has the same content and is found first, so #1 receives the
  // current mode's bonus and is the answer.
  QTest::newRow("identical entries: the lowest counts as current")
    << QStringList{"1920x1080x32@50", "1920x1080x32@60", "1920x1080x32@60"} << 2 << 60.0f << true << 1 << found;
  // The interlaced 50 Hz entry has the lower id, so choosing #1 shows that the scan type counts
  // before the id breaks a tie.
  QTest::newRow("progressive is asked for")
    << QStringList{"1920x1080x32@50i", "1920x1080x32@50", "1920x1080x32@60"} << 2 << 25.0f << true << 1 << found;
  QTest::newRow("frame rate 0.5: no multiple anywhere, the current mode stays")
    << QStringList{"1920x1080x32@24", "1920x1080x32@60"} << 1 << 0.5f << true << 1 << found;
  QTest::newRow("current mode not listed")
    << QStringList{"1920x1080x32@60"} << -1 << 23.976f << true << -1 << QString();
}

void TestDisplayManager::scoring()
{
  QFETCH(QStringList, modes);
  QFETCH(int, current);
  QFETCH(float, frameRate);
  QFETCH(bool, avoid25And30);
  QFETCH(int, expected);
  QFETCH(QString, logLine);

  QJsonObject adapter = emulatedAdapter(modes, current);
  // A negative index is replaced by a mode given as text that none of the lists contains. The scan
  // still succeeds, but the current settings have no id.
  if (current < 0)
    adapter.insert(QStringLiteral("current"), QStringLiteral("640x480x16@75"));
  useMachine({adapter});
  setAvoid25And30(avoid25And30);

  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  // Starts after the scan, which logs mode texts too; otherwise the last check could pass on the
  // scan's lines.
  LogCapture log;
  QCOMPARE(manager.scoreModesForRate(0, ModeMatchRequest{frameRate, false}), expected);
  if (logLine.isEmpty())
    QCOMPARE(log.count(QStringLiteral("RefreshMatch")), 0);
  else
    QVERIFY2(log.count(logLine) > 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
  if (expected >= 0)
    QVERIFY(log.count(manager.displays.value(0)->modes.value(expected)->text()) > 0);
}

// Pins the weights themselves, in the order of the modes: 23.976 fits exactly, 24 fits loosely,
// and 59.94 and 60 are no multiples. The last two differ by 5, 1010 against 1015, because 60 Hz is
// the current mode.
void TestDisplayManager::workedExampleWeights()
{
  useMachine({emulatedAdapter({"1920x1080x32@23", "1920x1080x32@24", "1920x1080x32@59", "1920x1080x32@60"}, 3)});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  LogCapture log;
  QCOMPARE(manager.scoreModesForRate(0, ModeMatchRequest{23.976f, false}), 0);

  QStringList weights;
  for (const QString& line : log.lines())
  {
    // The weight is the last blank-separated word of such a line; other captured lines are
    // skipped.
    if (line.startsWith(QLatin1String("Mode ")) && line.contains(QLatin1String(") has weight ")))
      weights << line.section(QLatin1Char(' '), -1);
  }
  QCOMPARE(weights, (QStringList{"1360", "1085", "1010", "1015"}));
}

// The loose test works on rounded rates, so 24 fits 23.976, while the exact one tells the two
// apart. It still has to absorb small differences: 23.976 against 24/1.001 = 23.97602, or twice
// 29.97 = 59.94 against 59.94006.
void TestDisplayManager::rateIsMultiple_data()
{
  QTest::addColumn<float>("frameRate");
  QTest::addColumn<float>("modeRate");
  QTest::addColumn<bool>("exact");
  QTest::addColumn<bool>("expected");

  const float r23976 = 24.0f / 1.001f;
  const float r5994 = 60.0f / 1.001f;
  QTest::newRow("23.976 on 23.976, exact") << 23.976f << r23976 << true << true;
  QTest::newRow("24 on 23.976, exact") << 24.0f << r23976 << true << false;
  QTest::newRow("24 on 23.976, loose") << 24.0f << r23976 << false << true;
  QTest::newRow("29.97 on 59.94, exact") << 29.97f << r5994 << true << true;
  QTest::newRow("25 on 50, exact") << 25.0f << 50.0f << true << true;
  QTest::newRow("25 on 60, loose") << 25.0f << 60.0f << false << false;
  // The true ratio is 2.5, and rounding to 24 and 60 leaves the same ratio, so both variants
  // refuse it.
  QTest::newRow("23.976 on 59.94, exact") << 23.976f << r5994 << true << false;
  QTest::newRow("23.976 on 59.94, loose") << 23.976f << r5994 << false << false;
  QTest::newRow("60 on 30: below the frame rate") << 60.0f << 30.0f << false << false;
  // A frame rate that rounds to 0 must be refused before it can serve as a divisor. The next row,
  // 0.3, also rounds to 0.
  QTest::newRow("0.5 rounds to 0") << 0.5f << 60.0f << false << false;
  QTest::newRow("0.3 on 1") << 0.3f << 1.0f << false << false;
  // Rounding alone would accept this, as 2 divides 4, but 4 / 1.5 is about 2.67. Divisible rounded
  // rates are therefore not enough.
  QTest::newRow("1.5 rounds to 2, on 4") << 1.5f << 4.0f << false << false;
}

// Called on the class with plain numbers, so neither a machine nor a scan is needed.
void TestDisplayManager::rateIsMultiple()
{
  QFETCH(float, frameRate);
  QFETCH(float, modeRate);
  QFETCH(bool, exact);
  QFETCH(bool, expected);
  QCOMPARE(DisplayManager::rateIsMultiple(frameRate, modeRate, exact), expected);
}

// Width, height and depth are padded to 5, 4 and 2 characters to line up in lists. The "i" takes
// the place of the blank after the height, so interlaced lines keep the same length. Rates show up
// to six significant digits: 59.94006 becomes 59.9401 and 60 stays 60.
void TestDisplayManager::modeText_data()
{
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("bits");
  QTest::addColumn<float>("rate");
  QTest::addColumn<bool>("interlaced");
  QTest::addColumn<QString>("text");

  QTest::newRow("progressive") << 1920 << 1080 << 32 << 60.0f << false << QStringLiteral(" 1920 x 1080 x 32bpp @60Hz");
  QTest::newRow("interlaced 59.94") << 1920 << 1080 << 32 << 60.0f / 1.001f << true
                                    << QStringLiteral(" 1920 x 1080ix 32bpp @59.9401Hz");
  QTest::newRow("narrow") << 640 << 480 << 8 << 23.97602f << false << QStringLiteral("  640 x  480 x  8bpp @23.976Hz");
}

void TestDisplayManager::modeText()
{
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, bits);
  QFETCH(float, rate);
  QFETCH(bool, interlaced);
  QFETCH(QString, text);
  VideoMode mode;
  mode.width = width;
  mode.height = height;
  mode.bitsPerPixel = bits;
  mode.refreshRate = rate;
  mode.interlaced = interlaced;
  QCOMPARE(mode.text(), text);
}

// The machine in modeExists() has one display with three modes, so ids 0 to 2 exist and 3, the
// count itself, is the first one outside.
void TestDisplayManager::modeExists_data()
{
  QTest::addColumn<int>("display");
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("expected");
  QTest::newRow("first") << 0 << 0 << true;
  QTest::newRow("last") << 0 << 2 << true;
  QTest::newRow("the count") << 0 << 3 << false;
  QTest::newRow("negative") << 0 << -1 << false;
  QTest::newRow("no such display") << 1 << 0 << false;
}

void TestDisplayManager::modeExists()
{
  QFETCH(int, display);
  QFETCH(int, mode);
  QFETCH(bool, expected);
  useMachine({emulatedAdapter({"1920x1080x32@50", "1920x1080x32@60", "1280x720x32@60"}, 1)});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.modeExists(display, mode), expected);
}

// A larger mode wins, but not at a lower colour depth and not by going from progressive to
// interlaced. In the first row, 1920x1080 at 50 Hz follows the same size at 60 Hz and does not
// replace it, hence id 1.
void TestDisplayManager::findLargestMode_data()
{
  QTest::addColumn<QStringList>("modes");
  QTest::addColumn<int>("expected");
  QTest::newRow("ascending") << QStringList{"1280x720x32@60", "1920x1080x32@60", "1920x1080x32@50"} << 1;
  QTest::newRow("interlaced never replaces progressive") << QStringList{"1280x720x32@60", "1920x1080x32@60i"} << 0;
  QTest::newRow("progressive replaces interlaced") << QStringList{"1920x1080x32@60i", "1920x1080x32@60"} << 1;
  QTest::newRow("lower depth does not replace") << QStringList{"1920x1080x32@60", "3840x2160x16@60"} << 0;
}

void TestDisplayManager::findLargestMode()
{
  QFETCH(QStringList, modes);
  QFETCH(int, expected);
  useMachine({emulatedAdapter(modes, 0)});
  DisplayManagerWin manager;
  QVERIFY(manager.scanDisplays());
  QCOMPARE(manager.findLargestMode(0), expected);
  // The machine has only display 0; an unknown display gives -1 instead of a mode id.
  QCOMPARE(manager.findLargestMode(7), -1);
}

QTEST_MAIN(TestDisplayManager)
#include "tst_displaymanager.moc"
