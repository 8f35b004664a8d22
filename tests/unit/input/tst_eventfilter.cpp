/*
 * Puts key, mouse, wheel and drop events through an EventFilter on a real QQuickWindow and checks
 * two outcomes: whether the event goes on, and what InputKeyboard reports. Recorder notes what got
 * past the filter, and a QSignalSpy on the shared InputKeyboard collects the reports. init builds
 * a new window, recorder, filter and spy for each test; cleanup takes them down and restores the
 * settings. A test picks desktop or TV mode with setDesktop before it sends anything. Keys come
 * through realKey, as from the system, or sentKey, as from the application, and TV mode treats the
 * two differently.
 */
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "InputTestProfile.h"
#include "input/EventFilter.h"
#include "input/InputKeyboard.h"
#include "settings/SettingsComponent.h"

namespace
{
// The main window's contract as far as the filter reads it: the mode property and the web view's
// navigation, counted.
const QByteArray kWindowQml = R"qml(
import QtQuick
import QtQuick.Window
Window {
  property bool webDesktopMode: true
  width: 320; height: 240
  Item {
    objectName: "web"
    property int backs: 0
    property int forwards: 0
    function goBack() { backs++ }
    function goForward() { forwards++ }
  }
}
)qml";

// Installed before the filter under test, so it runs after it: it sees exactly what went on.
class Recorder : public QObject
{
public:
  // Types of the events that got past the filter, in order of arrival. Types outside the switch
  // below are left out, so stray paint or focus events do not disturb a test that compares the
  // whole list.
  QList<QEvent::Type> seen;
  // One entry for each recorded key press or release, none for a shortcut override. Clearing seen
  // leaves this list as it is.
  QList<bool> repeats;

  bool eventFilter(QObject*, QEvent* event) override
  {
    switch (event->type())
    {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // The cast holds because these two types are carried by a QKeyEvent. The fall-through then
        // adds the type to seen like the rest.
        repeats.append(static_cast<QKeyEvent*>(event)->isAutoRepeat());
        Q_FALLTHROUGH();
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::Drop:
        seen.append(event->type());
        break;
      default:
        break;
    }
    // Returning false lets the event travel on to the window, so recording it does not change what
    // happens to it.
    return false;
  }

  // Real key presses also arrive as shortcut overrides first; these are what the TV-mode rules act on.
  QList<QEvent::Type> keyEvents() const
  {
    QList<QEvent::Type> keys;
    for (QEvent::Type type : seen)
    {
      if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
        keys.append(type);
    }
    return keys;
  }
};

// Stored as an int in the test tables and turned back into a Qt event type by typeOf.
enum Kind
{
  Press,
  Release,
  Override
};

QEvent::Type typeOf(int kind)
{
  return kind == Press ? QEvent::KeyPress : kind == Release ? QEvent::KeyRelease : QEvent::ShortcutOverride;
}

// Builds the same pair that reported() makes from a signal, key name and state as an int, so that
// the two compare with QCOMPARE.
QVariantList key(const char* keycode, InputBase::InputkeyState state)
{
  return {QString::fromLatin1(keycode), int(state)};
}

// Gives a key event the text it would carry: A gives "a", Return a carriage return, and arrows or
// Ctrl+A nothing. The held-key tests use A as a key with text and Left as one without. Shift is
// not taken into account, so Shift+A gives "a" too.
QString textOf(int key, Qt::KeyboardModifiers modifiers)
{
  // Qt's codes for Key_A to Key_Z are those of the capital letters, so the code can be turned into
  // a character directly.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::ControlModifier))
    return QString(QChar(key)).toLower();
  if (key == Qt::Key_Return)
    return QStringLiteral("\r");
  return QString();
}
}

class TestEventFilter : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void keyText_data();
  void keyText();

  void desktopKeys_data();
  void desktopKeys();
  void desktopRealBackKey();
  void desktopBackAndForwardButtons();
  void desktopBackButtonWithoutWebView();
  void desktopZoom_data();
  void desktopZoom();

  void tvMouse_data();
  void tvMouse();
  void tvMediaKeysAreSwallowed();
  void tvHeldTextKeyReportsOnceAndDropsRepeats();
  void tvHeldTextKeyWithRepeatedReleases();
  void tvHeldArrowRepeatsGoToThePage();
  void tvSecondTextKeyWhileOneIsHeld();
  void tvKeysTheApplicationSendsGoOn();
  void withoutQuickWindowTvRulesApply();

private:
  void setDesktop(bool desktop) { m_window->setProperty("webDesktopMode", desktop); }
  // Through the window system, as a real key arrives: the event is spontaneous.
  void realKey(int kind, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
  {
    // The window system only delivers presses and releases; Qt itself puts the override before a
    // press. An override on its own therefore has to be sent directly, and is not spontaneous.
    if (kind == Override)
      return sentKey(kind, key, modifiers);
    qt_handleKeyEvent(m_window, typeOf(kind), key, modifiers, textOf(key, modifiers), repeat);
  }
  // Straight to the window, as the application sends one itself.
  void sentKey(int kind, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
  {
    // The event can live on the stack because sendEvent delivers it before returning and does not
    // take ownership. With postEvent it would have to be on the heap.
    QKeyEvent event(typeOf(kind), key, modifiers, textOf(key, modifiers));
    QCoreApplication::sendEvent(m_window, &event);
  }
  void sendWheel(Qt::KeyboardModifiers modifiers)
  {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_window, &event);
  }
  // Cuts each receivedInput signal down to key and state. The source, argument 0, is left out here
  // and checked in desktopKeys. The state becomes an int so that it compares equal to the values
  // built by key().
  QList<QVariantList> reported() const
  {
    QList<QVariantList> list;
    for (const QList<QVariant>& args : *m_reported)
      list.append({args.at(1), int(args.at(2).value<InputBase::InputkeyState>())});
    return list;
  }
  // Reads a counter of the QML item, which goes up by one for each goBack or goForward call.
  int webCount(const char* name) const { return m_web->property(name).toInt(); }

  std::unique_ptr<InputTestProfile> m_profile;
  std::unique_ptr<QQmlEngine> m_engine;
  QQuickWindow* m_window = nullptr;
  QObject* m_web = nullptr;
  // Has no parent, so cleanup deletes it by hand, after the window it watches.
  Recorder* m_recorder = nullptr;
  EventFilter* m_filter = nullptr;
  std::unique_ptr<QSignalSpy> m_reported;
};

void TestEventFilter::initTestCase()
{
  // Made before the settings are initialised and dropped last in cleanupTestCase, so the temporary
  // profile is in place through all the tests.
  m_profile = std::make_unique<InputTestProfile>();
  QVERIFY(SettingsComponent::instance()->initialize());
  m_engine = std::make_unique<QQmlEngine>();
}

void TestEventFilter::cleanupTestCase()
{
  m_engine.reset();
  m_profile.reset();
}

void TestEventFilter::init()
{
  QQmlComponent component(m_engine.get());
  // The QML comes from memory; the URL only names it in error messages and serves as a base for
  // relative paths. If the text does not compile, create() returns null and the check below prints
  // the reason.
  component.setData(kWindowQml, QUrl(QStringLiteral("qrc:/filter-test.qml")));
  m_window = qobject_cast<QQuickWindow*>(component.create());
  QVERIFY2(m_window, qPrintable(component.errorString()));
  m_web = m_window->findChild<QObject*>(QStringLiteral("web"));
  // findChild follows QObject parents, while the items of a Quick window sit under its content
  // item. The second search covers an item that is not found from the window itself.
  if (!m_web)
    m_web = m_window->contentItem()->findChild<QObject*>(QStringLiteral("web"));
  QVERIFY(m_web);

  m_recorder = new Recorder;
  m_window->installEventFilter(m_recorder);
  m_filter = new EventFilter(m_window);
  // Qt calls the filter installed last first. Installed before the recorder, this one would run
  // after it, and seen would also hold the events that the filter swallows.
  m_window->installEventFilter(m_filter);
  m_reported = std::make_unique<QSignalSpy>(InputKeyboard::instance(), &InputBase::receivedInput);
}

// The settings object is shared by the whole process, so the two values that desktopZoom and
// tvMouse change are put back here; otherwise the next test or row would start with them.
void TestEventFilter::cleanup()
{
  m_reported.reset();
  delete m_window;
  delete m_recorder;
  SettingsComponent::instance()->setValue("main", "allowBrowserZoom", true);
  SettingsComponent::instance()->setValue("main", "disablemouse", false);
}

void TestEventFilter::keyText_data()
{
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<quint32>("nativeVirtualKey");
  QTest::addColumn<QString>("expected");

  QTest::newRow("plain") << int(Qt::Key_Left) << 0 << 0u << "Left";
  QTest::newRow("shift") << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 0u << "Shift+Left";
  // The order of modifiers in the name is fixed, whatever the order of the flags: Meta, then Ctrl,
  // then Shift.
  QTest::newRow("two modifiers") << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::ShiftModifier) << 0u
                                 << "Ctrl+Shift+R";
  QTest::newRow("meta comes first") << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::MetaModifier) << 0u
                                    << "Meta+Ctrl+F";
  QTest::newRow("alt") << int(Qt::Key_Return) << int(Qt::AltModifier) << 0u << "Alt+Return";
  QTest::newRow("keypad modifier dropped") << int(Qt::Key_5) << int(Qt::KeypadModifier) << 0u << "5";
  QTest::newRow("media key") << int(Qt::Key_MediaPlay) << 0 << 0u << "Media Play";
  // 0xc9 is still within Latin-1, so the character itself is the name and the virtual key is not
  // used.
  QTest::newRow("latin-1 letter kept") << int(Qt::Key_Eacute) << 0 << 0xe9u << QString(QChar(0xc9));
  // 0x0416 is past Latin-1, so the name is a hex number. A native virtual key is used when there
  // is one and marked V, giving "0xc6V"; with 0 the Qt key is used and marked Q, giving "0x416Q".
  // Modifiers still go in front.
  QTest::newRow("beyond latin-1 with a virtual key") << 0x0416 << 0 << 0xc6u << "0xc6V";
  QTest::newRow("beyond latin-1 without one") << 0x0416 << int(Qt::ShiftModifier) << 0u << "Shift+0x416Q";
}

void TestEventFilter::keyText()
{
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(quint32, nativeVirtualKey);
  QFETCH(QString, expected);

  // The three numbers at the end are the native scan code, virtual key and modifiers; only the
  // virtual key varies between rows.
  QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), 0, nativeVirtualKey, 0);
  QCOMPARE(EventFilter::keyText(&event), expected);
}

void TestEventFilter::desktopKeys_data()
{
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("goesOn");
  QTest::addColumn<QString>("reportedKey");
  QTest::addColumn<int>("reportedState");

  // An empty key name means that no report is expected; the -1 beside it is then not compared.
  QTest::newRow("media play press") << int(Press) << int(Qt::Key_MediaPlay) << false << "" << -1;
  QTest::newRow("media stop release") << int(Release) << int(Qt::Key_MediaStop) << false << "" << -1;
  QTest::newRow("media next override") << int(Override) << int(Qt::Key_MediaNext) << false << "" << -1;
  QTest::newRow("back press") << int(Press) << int(Qt::Key_Back) << false << "Back" << int(InputBase::KeyDown);
  QTest::newRow("back release") << int(Release) << int(Qt::Key_Back) << false << "Back" << int(InputBase::KeyUp);
  // An override of Back is reported as KeyUp, the same as a release. desktopRealBackKey depends on
  // this for the first of its three reports.
  QTest::newRow("back override") << int(Override) << int(Qt::Key_Back) << false << "Back" << int(InputBase::KeyUp);
  QTest::newRow("letter") << int(Press) << int(Qt::Key_A) << true << "" << -1;
  QTest::newRow("letter override") << int(Override) << int(Qt::Key_A) << true << "" << -1;
  QTest::newRow("arrow") << int(Press) << int(Qt::Key_Left) << true << "" << -1;
}

void TestEventFilter::desktopKeys()
{
  QFETCH(int, kind);
  QFETCH(int, key);
  QFETCH(bool, goesOn);
  QFETCH(QString, reportedKey);
  QFETCH(int, reportedState);

  setDesktop(true);
  sentKey(kind, key);
  // Counts rather than looks for the type, so a key that goes on must come through exactly once.
  QCOMPARE(m_recorder->seen.count(typeOf(kind)), goesOn ? 1 : 0);

  QList<QVariantList> expected;
  if (!reportedKey.isEmpty())
    expected.append(QVariantList{reportedKey, reportedState});
  QCOMPARE(reported(), expected);
  if (!reportedKey.isEmpty())
    QCOMPARE(m_reported->first().at(0).toString(), QStringLiteral("Keyboard"));
}

void TestEventFilter::desktopRealBackKey()
{
  // A real press comes as a shortcut override and then the press itself; both are reported.
  setDesktop(true);
  realKey(Press, Qt::Key_Back);
  realKey(Release, Qt::Key_Back);
  QCOMPARE(reported(), (QList<QVariantList>{key("Back", InputBase::KeyUp), key("Back", InputBase::KeyDown),
                                            key("Back", InputBase::KeyUp)}));
  // Both the key events and the override must stop at the filter, as seen would record any of
  // them.
  QVERIFY(m_recorder->seen.isEmpty());
}

void TestEventFilter::desktopBackAndForwardButtons()
{
  setDesktop(true);
  QTest::mousePress(m_window, Qt::BackButton, Qt::NoModifier, QPoint(20, 20));
  // Navigation happens on the release: the count is still 0 after the press and 1 once the button
  // is let go.
  QCOMPARE(webCount("backs"), 0);
  QTest::mouseRelease(m_window, Qt::BackButton, Qt::NoModifier, QPoint(20, 20));
  QCOMPARE(webCount("backs"), 1);

  QTest::mousePress(m_window, Qt::ForwardButton, Qt::NoModifier, QPoint(20, 20));
  QTest::mouseRelease(m_window, Qt::ForwardButton, Qt::NoModifier, QPoint(20, 20));
  QCOMPARE(webCount("forwards"), 1);
  QCOMPARE(webCount("backs"), 1);
  QVERIFY(!m_recorder->seen.contains(QEvent::MouseButtonPress));
  QVERIFY(!m_recorder->seen.contains(QEvent::MouseButtonRelease));

  // The left button is the counter-check: it goes on, which shows that the recorder was listening
  // while the side buttons were swallowed.
  QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  QVERIFY(m_recorder->seen.contains(QEvent::MouseButtonPress));
  QVERIFY(m_recorder->seen.contains(QEvent::MouseButtonRelease));
  QCOMPARE(reported(), QList<QVariantList>());
}

void TestEventFilter::desktopBackButtonWithoutWebView()
{
  setDesktop(true);
  // With the item gone there is nothing to navigate, yet both halves of the click must still be
  // swallowed. The member is cleared so that it does not point to a deleted object.
  delete m_web;
  m_web = nullptr;
  QTest::mouseClick(m_window, Qt::BackButton, Qt::NoModifier, QPoint(20, 20));
  QVERIFY(!m_recorder->seen.contains(QEvent::MouseButtonPress));
  QVERIFY(!m_recorder->seen.contains(QEvent::MouseButtonRelease));
}

void TestEventFilter::desktopZoom_data()
{
  QTest::addColumn<bool>("allowZoom");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("goesOn");

  const int ctrl = Qt::ControlModifier;
  QTest::newRow("ctrl plus, zoom off") << false << int(Press) << int(Qt::Key_Plus) << ctrl << false;
  QTest::newRow("ctrl shift plus, zoom off")
    << false << int(Press) << int(Qt::Key_Plus) << int(ctrl | Qt::ShiftModifier) << false;
  QTest::newRow("ctrl minus override, zoom off") << false << int(Override) << int(Qt::Key_Minus) << ctrl << false;
  QTest::newRow("ctrl equal, zoom off") << false << int(Press) << int(Qt::Key_Equal) << ctrl << false;
  // With zoom off, the press and the override are held back but the release goes on.
  QTest::newRow("ctrl plus release, zoom off") << false << int(Release) << int(Qt::Key_Plus) << ctrl << true;
  QTest::newRow("ctrl semicolon, zoom off") << false << int(Press) << int(Qt::Key_Semicolon) << ctrl << true;
  QTest::newRow("plus alone, zoom off") << false << int(Press) << int(Qt::Key_Plus) << 0 << true;
  QTest::newRow("ctrl plus, zoom on") << true << int(Press) << int(Qt::Key_Plus) << ctrl << true;
  QTest::newRow("ctrl minus, zoom on") << true << int(Press) << int(Qt::Key_Minus) << ctrl << true;
}

void TestEventFilter::desktopZoom()
{
  QFETCH(bool, allowZoom);
  QFETCH(int, kind);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, goesOn);

  setDesktop(true);
  SettingsComponent::instance()->setValue("main", "allowBrowserZoom", allowZoom);
  realKey(kind, key, Qt::KeyboardModifiers(modifiers));
  // A real press also brings an override, so the check looks only for the type that the row is
  // about.
  QCOMPARE(m_recorder->seen.contains(typeOf(kind)), goesOn);

  // The wheel follows the same setting, with Ctrl only.
  sendWheel(Qt::ControlModifier);
  QCOMPARE(m_recorder->seen.contains(QEvent::Wheel), allowZoom);
  // Cleared so that a wheel event let through above cannot stand in for the one sent next.
  m_recorder->seen.clear();
  sendWheel(Qt::NoModifier);
  QVERIFY(m_recorder->seen.contains(QEvent::Wheel));
}

// With the mouse on, five of the six events go on: the right press is held back, while its release
// passes. With the mouse off, none does.
void TestEventFilter::tvMouse_data()
{
  QTest::addColumn<bool>("disableMouse");
  QTest::addColumn<QList<int>>("expectedSeen");

  // The script below: left press, left release, double click, move, right press, right release.
  QTest::newRow("mouse on") << false
                            << QList<int>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                          QEvent::MouseButtonDblClick, QEvent::MouseMove, QEvent::MouseButtonRelease};
  QTest::newRow("mouse off") << true << QList<int>();
}

void TestEventFilter::tvMouse()
{
  QFETCH(bool, disableMouse);
  QFETCH(QList<int>, expectedSeen);

  setDesktop(false);
  SettingsComponent::instance()->setValue("main", "disablemouse", disableMouse);
  const QPointF at(20, 20);
  // The fifth argument is the set of buttons still down after the event. On a release that is
  // none, though the button that changed is still named in the fourth.
  const auto send = [this, at](QEvent::Type type, Qt::MouseButton button) {
    QMouseEvent event(type, at, m_window->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::LeftButton);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton);
  send(QEvent::MouseMove, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::RightButton);
  send(QEvent::MouseButtonRelease, Qt::RightButton);

  // Copied into ints because the table column is a list of ints, and QCOMPARE needs the same type
  // on both sides.
  QList<int> seen;
  for (QEvent::Type type : m_recorder->seen)
    seen.append(type);
  QCOMPARE(seen, expectedSeen);

  // The wheel and drops never reach the page in TV mode, and the keyboard still works without the mouse.
  m_recorder->seen.clear();
  sendWheel(Qt::NoModifier);
  // The drop event only keeps a pointer to the data, so the data has to outlive it.
  QMimeData data;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m_window, &drop);
  QVERIFY(m_recorder->seen.isEmpty());

  realKey(Press, Qt::Key_Down);
  realKey(Release, Qt::Key_Down);
  QCOMPARE(reported(), (QList<QVariantList>{key("Down", InputBase::KeyDown), key("Down", InputBase::KeyUp)}));
}

void TestEventFilter::tvMediaKeysAreSwallowed()
{
  setDesktop(false);
  for (int key : {Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaStop, Qt::Key_MediaNext, Qt::Key_MediaPrevious,
                  Qt::Key_AudioRewind})
  {
    realKey(Press, key);
    realKey(Release, key);
  }
  // Looks at presses and releases only, since the override that comes before each real press is
  // let through in TV mode and lands in seen.
  QVERIFY(m_recorder->keyEvents().isEmpty());
  QCOMPARE(reported(), QList<QVariantList>());
}

// Seven events go in, a press, five repeats and a release, and two reports come out. The page gets
// none of them, not even the repeats.
void TestEventFilter::tvHeldTextKeyReportsOnceAndDropsRepeats()
{
  setDesktop(false);
  realKey(Press, Qt::Key_A);
  for (int i = 0; i < 5; ++i)
    realKey(Press, Qt::Key_A, Qt::NoModifier, true);
  realKey(Release, Qt::Key_A);

  QCOMPARE(reported(), (QList<QVariantList>{key("A", InputBase::KeyDown), key("A", InputBase::KeyUp)}));
  QVERIFY(m_recorder->keyEvents().isEmpty());
}

// Eight events give two reports: the first press and the last release. Of the six repeats, the
// three presses are dropped and the three releases go on to the page. A repeated release must not
// count as letting go, or the press after it would be reported as a new one.
void TestEventFilter::tvHeldTextKeyWithRepeatedReleases()
{
  // X11 sends each repeat of a held key as a release and a press, both marked as repeats.
  setDesktop(false);
  realKey(Press, Qt::Key_A);
  for (int i = 0; i < 3; ++i)
  {
    realKey(Release, Qt::Key_A, Qt::NoModifier, true);
    realKey(Press, Qt::Key_A, Qt::NoModifier, true);
  }
  realKey(Release, Qt::Key_A);

  QCOMPARE(reported(), (QList<QVariantList>{key("A", InputBase::KeyDown), key("A", InputBase::KeyUp)}));
  QCOMPARE(m_recorder->keyEvents(), QList<QEvent::Type>(3, QEvent::KeyRelease));
}

// Unlike a letter, an arrow's repeats go on to the page, still marked as repeats. The first press
// and the release stay with the filter and are reported.
void TestEventFilter::tvHeldArrowRepeatsGoToThePage()
{
  setDesktop(false);
  realKey(Press, Qt::Key_Left);
  for (int i = 0; i < 3; ++i)
    realKey(Press, Qt::Key_Left, Qt::NoModifier, true);
  realKey(Release, Qt::Key_Left);

  QCOMPARE(reported(), (QList<QVariantList>{key("Left", InputBase::KeyDown), key("Left", InputBase::KeyUp)}));
  QCOMPARE(m_recorder->keyEvents(), QList<QEvent::Type>(3, QEvent::KeyPress));
  QCOMPARE(m_recorder->repeats, QList<bool>(3, true));
}

// While A is held, the press of B is dropped without a report, but its release is reported. The
// result is a KeyUp for B with no KeyDown before it.
void TestEventFilter::tvSecondTextKeyWhileOneIsHeld()
{
  setDesktop(false);
  realKey(Press, Qt::Key_A);
  realKey(Press, Qt::Key_B);
  realKey(Release, Qt::Key_B);
  // The release of B cleared the held state, so a new press of A counts again.
  realKey(Press, Qt::Key_A);

  QCOMPARE(reported(), (QList<QVariantList>{key("A", InputBase::KeyDown), key("B", InputBase::KeyUp),
                                            key("A", InputBase::KeyDown)}));
  QVERIFY(m_recorder->keyEvents().isEmpty());
}

// Events from sendEvent are not spontaneous, and TV mode lets such keys pass without a report.
// They bring no override either, so the whole of seen can be compared.
void TestEventFilter::tvKeysTheApplicationSendsGoOn()
{
  setDesktop(false);
  sentKey(Press, Qt::Key_Left);
  sentKey(Release, Qt::Key_Left);
  sentKey(Press, Qt::Key_Return);
  QCOMPARE(m_recorder->seen, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease, QEvent::KeyPress}));
  QCOMPARE(reported(), QList<QVariantList>());
  // A shortcut override is not a TV-mode key event: it goes on.
  m_recorder->seen.clear();
  realKey(Override, Qt::Key_Back);
  QCOMPARE(m_recorder->seen, QList<QEvent::Type>{QEvent::ShortcutOverride});
}

// The watched object has the property set to true but is no QQuickWindow, so its value does not
// count: the wheel is swallowed, which desktop mode would not do without Ctrl.
void TestEventFilter::withoutQuickWindowTvRulesApply()
{
  QObject notAWindow;
  notAWindow.setProperty("webDesktopMode", true);
  EventFilter filter(&notAWindow);
  QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QVERIFY(filter.eventFilter(&notAWindow, &wheel));

  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  // This key was not sent by the window system, so it goes on just as it does in a TV-mode window.
  QVERIFY(!filter.eventFilter(&notAWindow, &letter));
}

// Creating windows needs a GUI application; the other two test programs run without one.
QTEST_MAIN(TestEventFilter)
#include "tst_eventfilter.moc"
