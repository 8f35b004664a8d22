/*
 * Checks how WindowGeometry brings back a window's position, size and maximised state from the
 * "state" settings section and how it stores later changes. Most tests take the same path: store()
 * fills the section, showWindow() creates and exposes a window, load() applies a new
 * WindowGeometry to it, and then the window, the section or the storage file is compared. The
 * section belongs to a singleton shared by the tests, so init() empties it each time. Changes
 * reach memory first, and the file when the save timer fires or saveGeometrySlot() is called.
 */
#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "settings/SettingsFixture.h"
#include "components/window/WindowGeometry.h"

// Restoring and storing the window geometry with real windows on the X server (no window manager, so a
// requested geometry is the geometry the window gets) and the real settings and storage files.
class TestWindowGeometry : public QObject
{
  Q_OBJECT

  std::unique_ptr<TempProfile> m_profile;
  // Members are destroyed in reverse order, so m_geometry goes before the window it was given;
  // cleanup() keeps the same order.
  std::unique_ptr<QWindow> m_window;
  std::unique_ptr<WindowGeometry> m_geometry;

  static SettingsSection* state() { return SettingsComponent::instance()->findSection(QStringLiteral("state")); }
  static QRect primary() { return QGuiApplication::primaryScreen()->geometry(); }
  // On a 1920 by 1080 screen this gives "1920x1080 screen: ", trailing blank included, so the
  // width key becomes "1920x1080 screen: Width". It holds for a layout of one screen, which
  // initTestCase() checks.
  static QString prefix() { return QStringLiteral("%1x%2 screen: ").arg(primary().width()).arg(primary().height()); }
  // Table keys name the layout's own keys as "%p" + name.
  static QString key(const QString& name) { return QString(name).replace(QLatin1String("%p"), prefix()); }
  // An absent key gives an invalid QVariant, so tests can tell a removed key from one that holds
  // false or 0.
  static QVariant stored(const QString& name)
  {
    const QString k = key(name);
    return state()->contains(k) ? state()->value(k) : QVariant();
  }
  // Reads the file and not the settings in memory, so it shows only what has really been written.
  QJsonObject storedInFile() const { return fileSection(m_profile->storagePath(), QStringLiteral("state")); }

  // A shown window away from where the default would put it, so that a restore that does nothing shows.
  QWindow* showWindow()
  {
    m_window = std::make_unique<QWindow>();
    m_window->setGeometry(300, 200, 500, 300);
    m_window->show();
    // The null result on a timeout is caught by the QVERIFY(showWindow()) in the callers.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
      return nullptr;
    return m_window.get();
  }

  // Each call makes a new WindowGeometry, as a new start of the program would. The result is true
  // when the window was restored as maximised and false otherwise.
  bool load()
  {
    m_geometry = std::make_unique<WindowGeometry>();
    return m_geometry->loadGeometry(m_window.get());
  }

  void store(const QVariantMap& values)
  {
    // Names without "%p", such as "geometry" or "lastusedscreen", pass through key() unchanged and
    // are shared by all layouts.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
      state()->setValue(key(it.key()), it.value());
  }

  // The window system applies a geometry some time after the request, so this polls for up to five
  // seconds.
  void waitForGeometry(const QRect& rect) { QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), rect, 5000); }

private Q_SLOTS:
  void initTestCase()
  {
    // A skip in initTestCase() skips every test of the class.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      QSKIP("needs a real window system (the test command runs under Xvfb with xcb)");
    QVERIFY(QGuiApplication::screens().size() == 1);
    // The profile comes before the settings are initialised; its storagePath() is the file the
    // tests later read back.
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    QVERIFY(SettingsComponent::instance()->initialize());
    QVERIFY(state());
  }

  void init()
  {
    // Memory and file both start empty, whichever test ran before.
    state()->resetAll();
    SettingsComponent::instance()->saveStorage();
  }

  void cleanup()
  {
    // The geometry object goes first because it was given a plain pointer to the window.
    m_geometry.reset();
    m_window.reset();
  }

  void keysCarryTheLayout()
  {
    // One screen: its size, one blank after the colon.
    QCOMPARE(WindowGeometry::sizeWidthKey(),
             QStringLiteral("%1x%2 screen: Width").arg(primary().width()).arg(primary().height()));
    QVERIFY(WindowGeometry::maximizedKey().endsWith(QLatin1String(" screen: Window-Maximized")));
  }

  void restore_data()
  {
    // An empty message means the row expects no particular debug output; restore() then leaves out
    // the ignoreMessage call.
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QString>("message");

    // The default is 1280x720 in the middle of the primary screen. On 1920x1080 that is (1920 -
    // 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
    const QRect centred((primary().width() - 1280) / 2, (primary().height() - 720) / 2, 1280, 720);
    const QString fallback = QStringLiteral("loadGeometryRect: no saved geometry, returning invalid rect");
    const QString w = QStringLiteral("%pWidth"), h = QStringLiteral("%pHeight");
    const QString x = QStringLiteral("%pXPosition"), y = QStringLiteral("%pYPosition");
    // QRect::right() and bottom() name the last pixel inside, 1919 for a 1920 wide screen starting
    // at 0. A window at x = right therefore still overlaps by one column, and at right + 1 by
    // none.
    const int right = primary().right(), bottom = primary().bottom();

    QTest::newRow("first start") << QVariantMap() << centred << fallback;
    QTest::newRow("stored") << QVariantMap{{w, 900}, {h, 600}, {x, 100}, {y, 80}} << QRect(100, 80, 900, 600)
                            << "loadGeometryRect: returning QRect(100,80 900x600)";
    QTest::newRow("one pixel overlap, bottom right")
      << QVariantMap{{w, 400}, {h, 300}, {x, right}, {y, bottom}} << QRect(right, bottom, 400, 300) << "";
    // A width of 400 from x = -399 covers columns -399 to 0, and a height of 300 from -299 covers
    // rows -299 to 0, so only the pixel at 0,0 is shared with the screen.
    QTest::newRow("one pixel overlap, top left")
      << QVariantMap{{w, 400}, {h, 300}, {x, -399}, {y, -299}} << QRect(-399, -299, 400, 300) << "";
    QTest::newRow("off every screen") << QVariantMap{{w, 400}, {h, 300}, {x, right + 1}, {y, 0}} << centred << "";
    // The size is raised to the minimum of 213x120 while the stored position is kept.
    QTest::newRow("too small") << QVariantMap{{w, 100}, {h, 50}, {x, 10}, {y, 20}} << QRect(10, 20, 213, 120) << "";
    // The two halves are not treated alike: a missing position counts as 0,0, but a missing size
    // means nothing is saved and even a stored position is dropped, as the next row shows.
    QTest::newRow("size without position") << QVariantMap{{w, 700}, {h, 400}} << QRect(0, 0, 700, 400) << "";
    QTest::newRow("position without size") << QVariantMap{{x, 100}, {y, 80}} << centred << fallback;
    QTest::newRow("legacy, four numbers") << QVariantMap{{"geometry", "10,20,800,600"}} << QRect(10, 20, 800, 600)
                                          << "loadGeometryRect: falling back to legacy geometry= \"10,20,800,600\"";
    QTest::newRow("legacy, three numbers") << QVariantMap{{"geometry", "10,20,800"}} << centred << fallback;
    QTest::newRow("legacy, five numbers") << QVariantMap{{"geometry", "10,20,800,600,1"}} << centred << fallback;
    // Parts that are not numbers count as 0, so "a,b,800,600" is read as 0,0 with a usable size.
    QTest::newRow("legacy, not numbers") << QVariantMap{{"geometry", "a,b,800,600"}} << QRect(0, 0, 800, 600) << "";
    // Four numbers parse, so loadGeometryRect hands back 10,20 -800x600; it is loadGeometry that
    // turns the negative width down and takes the default. Hence a different message from the
    // fallback rows.
    QTest::newRow("legacy, negative size") << QVariantMap{{"geometry", "10,20,-800,600"}} << centred
                                           << "loadGeometry: loadGeometryRect returned QRect(10,20 -800x600)";
    QTest::newRow("stored size wins over legacy")
      << QVariantMap{{w, 640}, {h, 480}, {x, 5}, {y, 6}, {"geometry", "10,20,800,600"}} << QRect(5, 6, 640, 480) << "";
    // The size keys must hold real numbers: text or a bool counts as no size, although the legacy
    // value is itself text.
    QTest::newRow("size as text") << QVariantMap{{w, "900"}, {h, "600"}} << centred << fallback;
    QTest::newRow("size as bool") << QVariantMap{{w, true}, {h, true}} << centred << fallback;
    QTest::newRow("negative size") << QVariantMap{{w, -900}, {h, 600}, {x, 10}, {y, 10}} << centred << fallback;
    QTest::newRow("zero height") << QVariantMap{{w, 900}, {h, 0}, {x, 10}, {y, 10}} << centred << fallback;
    // 100000 fits an int and is read as a valid size, so a separate limit rejects it, with its own
    // message.
    QTest::newRow("enormous size")
      << QVariantMap{{w, 100000}, {h, 100000}, {x, 0}, {y, 0}} << centred
      << "loadGeometry: stored size QSize(100000, 100000) is beyond any screen, using the default";
    // 1e12 is above the int limit of 2147483647. A size that does not fit counts as missing and
    // leads to the default, while a position that does not fit becomes 0 and the stored size still
    // applies.
    QTest::newRow("size beyond int") << QVariantMap{{w, 1e12}, {h, 600}} << centred << fallback;
    QTest::newRow("position as text") << QVariantMap{{w, 640}, {h, 480}, {x, "100"}, {y, "80"}} << QRect(0, 0, 640, 480)
                                      << "";
    QTest::newRow("position beyond int") << QVariantMap{{w, 640}, {h, 480}, {x, 1e12}, {y, -5e9}}
                                         << QRect(0, 0, 640, 480) << "";
  }

  void restore()
  {
    QFETCH(QVariantMap, values);
    QFETCH(QRect, expected);
    QFETCH(QString, message);

    store(values);
    QVERIFY(showWindow());
    // The expected message must be announced before load() logs it, and the test fails if it does
    // not come.
    if (!message.isEmpty())
      QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    // No row stores a maximised key, so load() must answer false.
    QVERIFY(!load());
    waitForGeometry(expected);
    QCOMPARE(m_geometry->windowedGeometry(), expected);
    QVERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
  }

  void maximised_data()
  {
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<bool>("maximised");

    QTest::newRow("layout key") << QVariantMap{{"%pWindow-Maximized", true}} << true;
    QTest::newRow("old key") << QVariantMap{{"maximized", true}} << true;
    // Either key is enough: false under the layout's key does not override true under the old one.
    QTest::newRow("layout key false, old key true")
      << QVariantMap{{"%pWindow-Maximized", false}, {"maximized", true}} << true;
    // A key with another layout's prefix is not looked at, so the window stays normal.
    QTest::newRow("another layout's key") << QVariantMap{{"2 screens: Window-Maximized", true}} << false;
    // Only a stored bool counts; the text "true" and the number 1 do not.
    QTest::newRow("as text") << QVariantMap{{"%pWindow-Maximized", "true"}} << false;
    QTest::newRow("as number") << QVariantMap{{"%pWindow-Maximized", 1}} << false;
  }

  void maximised()
  {
    QFETCH(QVariantMap, values);
    QFETCH(bool, maximised);

    store(values);
    QVERIFY(showWindow());
    QCOMPARE(load(), maximised);
    // Compared without polling: the state must be set by the time load() returns.
    QCOMPARE(bool(m_window->windowStates() & Qt::WindowMaximized), maximised);
  }

  void lastUsedScreen_data()
  {
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("message");
    const QString here = QGuiApplication::primaryScreen()->name();
    QTest::newRow("this screen") << QVariant(here) << QStringLiteral("Restored to last screen: \"%1\"").arg(here);
    QTest::newRow("gone") << QVariant("HDMI-9") << "Last screen not found: \"HDMI-9\" using primary";
    // A number is turned into text and looked up like a name, so 7 is reported as "7".
    QTest::newRow("not text") << QVariant(7) << "Last screen not found: \"7\" using primary";
  }

  void lastUsedScreen()
  {
    QFETCH(QVariant, name);
    QFETCH(QString, message);
    // Geometry is stored beside the screen name because it must be restored in every row, whether
    // or not the screen is found.
    store({{"lastusedscreen", name}, {"%pWidth", 640}, {"%pHeight", 480}, {"%pXPosition", 30}, {"%pYPosition", 40}});
    QVERIFY(showWindow());
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    load();
    QCOMPARE(m_window->screen(), QGuiApplication::primaryScreen());
    waitForGeometry(QRect(30, 40, 640, 480));
  }

  void changesGoToMemoryThenTheFile()
  {
    QVERIFY(showWindow());
    load();
    // The callback supplies the screen name, which is stored under "lastusedscreen" along with the
    // geometry.
    m_geometry->watchWindow([] { return QStringLiteral("screen-a"); });
    // Kept to show, byte for byte, that the file has not changed while the new values are only in
    // memory.
    const QByteArray before = readAll(m_profile->storagePath());

    m_window->setGeometry(120, 90, 900, 600);
    // Position and size can arrive in separate events, so one value of each pair is polled; its
    // partner must then be there already.
    QTRY_COMPARE(stored("%pWidth"), QVariant(900));
    QTRY_COMPARE(stored("%pXPosition"), QVariant(120));
    QCOMPARE(stored("%pHeight"), QVariant(600));
    QCOMPARE(stored("%pYPosition"), QVariant(90));
    QCOMPARE(stored("lastusedscreen"), QVariant("screen-a"));
    // The write waits for the timer, which every change restarts.
    QVERIFY(m_geometry->saveTimer()->isActive());
    // 30000 milliseconds, so the write comes 30 seconds after the last change.
    QCOMPARE(m_geometry->saveTimer()->interval(), 30000);
    QVERIFY(m_geometry->saveTimer()->isSingleShot());
    QCOMPARE(readAll(m_profile->storagePath()), before);

    // A quit writes at once and stops the pending write.
    m_geometry->saveGeometrySlot();
    QVERIFY(!m_geometry->saveTimer()->isActive());
    const QJsonObject file = storedInFile();
    QCOMPARE(file.value(key("%pWidth")).toInt(), 900);
    QCOMPARE(file.value(key("%pYPosition")).toInt(), 90);
    QCOMPARE(file.value("lastusedscreen").toString(), QStringLiteral("screen-a"));
  }

  void theTimerWritesTheFile()
  {
    QVERIFY(showWindow());
    load();
    m_geometry->watchWindow([] { return QString(); });
    m_window->setGeometry(40, 50, 700, 500);
    QTRY_COMPARE(stored("%pWidth"), QVariant(700));
    // Makes sure the later match comes from the timer's write; an absent key reads as 0 here.
    QVERIFY(storedInFile().value(key("%pWidth")).toInt() != 700);
    // Its timeout is what writes: shortened here rather than waited for 30 s.
    m_geometry->saveTimer()->start(50);
    QTRY_COMPARE(storedInFile().value(key("%pWidth")).toInt(), 700);
  }

  void sizeLeftAtTheDefaultIsNotKept()
  {
    QVERIFY(showWindow());
    load();
    // The default must be in place before saving, since the save compares the window's size with
    // it.
    waitForGeometry(QRect((primary().width() - 1280) / 2, (primary().height() - 720) / 2, 1280, 720));
    // Stands for size keys left by an earlier save. As the window is still 1280x720, saving must
    // remove both of them, while the position is stored as usual.
    store({{"%pWidth", 1280}, {"%pHeight", 720}});
    QTest::ignoreMessage(QtDebugMsg, "saveWindowSize: reverting to default (size unchanged)");
    m_geometry->saveGeometry();
    QVERIFY(!stored("%pWidth").isValid());
    QVERIFY(!stored("%pHeight").isValid());
    QVERIFY(stored("%pXPosition").isValid());
  }

  void restoredSizeIsKept()
  {
    // Left as restored, a stored size stays stored: it comes back at every start, not only the next one.
    store({{"%pWidth", 900}, {"%pHeight", 600}, {"%pXPosition", 100}, {"%pYPosition", 80}});
    QVERIFY(showWindow());
    load();
    waitForGeometry(QRect(100, 80, 900, 600));
    // The window still has the size it was restored with, but that size came from the stored keys
    // and not from the default, so saving must not remove it.
    m_geometry->saveGeometrySlot();
    QCOMPARE(storedInFile().value(key("%pWidth")).toInt(), 900);
    QCOMPARE(storedInFile().value(key("%pHeight")).toInt(), 600);
  }

  void maximisedKeepsTheNormalGeometry()
  {
    store({{"%pWidth", 700}, {"%pHeight", 500}, {"%pXPosition", 50}, {"%pYPosition", 60}});
    QVERIFY(showWindow());
    load();
    waitForGeometry(QRect(50, 60, 700, 500));
    m_window->showMaximized();
    QTRY_VERIFY(m_window->windowStates() & Qt::WindowMaximized);
    // With no window manager to resize it, the window is given the screen's geometry by hand. The
    // save below must not take this for the normal geometry.
    m_window->setGeometry(0, 0, primary().width(), primary().height());
    QTRY_COMPARE(m_window->geometry(), primary());
    m_geometry->saveGeometrySlot();

    const QJsonObject file = storedInFile();
    QCOMPARE(file.value(key("%pWindow-Maximized")).toBool(), true);
    QCOMPARE(file.value(key("%pWidth")).toInt(), 700);
    QCOMPARE(file.value(key("%pHeight")).toInt(), 500);
    QCOMPARE(file.value(key("%pXPosition")).toInt(), 50);
    QCOMPARE(file.value(key("%pYPosition")).toInt(), 60);

    // The next start: the normal geometry first, then maximised.
    QVERIFY(showWindow());
    QVERIFY(load());
    // The normal geometry stays available although the window is now maximised; losing it would
    // leave nothing to go back to.
    QCOMPARE(m_geometry->windowedGeometry(), QRect(50, 60, 700, 500));
    QVERIFY(m_window->windowStates() & Qt::WindowMaximized);

    // Back to normal: the maximised key goes.
    m_window->showNormal();
    QTRY_VERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
    m_geometry->saveGeometry();
    // The key is removed rather than set to false, so a normal window leaves no maximised entry
    // for this layout.
    QVERIFY(!stored("%pWindow-Maximized").isValid());
  }

  void fullScreenKeepsTheSizeKeys()
  {
    // The maximised key is stored as true from the start, to see whether saving in full screen
    // alters it.
    store(
      {{"%pWidth", 700}, {"%pHeight", 500}, {"%pXPosition", 50}, {"%pYPosition", 60}, {"%pWindow-Maximized", true}});
    QVERIFY(showWindow());
    load();
    m_window->showFullScreen();
    QTRY_VERIFY(m_window->windowStates() & Qt::WindowFullScreen);
    m_window->setGeometry(primary());
    QTRY_COMPARE(m_window->geometry(), primary());
    QTest::ignoreMessage(QtDebugMsg, "saveWindowSize: in fullscreen, not changing maximized key");
    m_geometry->saveGeometrySlot();

    const QJsonObject file = storedInFile();
    QCOMPARE(file.value(key("%pWidth")).toInt(), 700);
    QCOMPARE(file.value(key("%pHeight")).toInt(), 500);
    // Still true although the window is now full screen: that state says nothing about whether the
    // window was maximised before.
    QCOMPARE(file.value(key("%pWindow-Maximized")).toBool(), true);
    // The full-screen window's position is stored like any other.
    QCOMPARE(file.value(key("%pXPosition")).toInt(), primary().x());
    QCOMPARE(file.value(key("%pYPosition")).toInt(), primary().y());
  }
};

QTEST_MAIN(TestWindowGeometry)
#include "tst_windowgeometry.moc"
