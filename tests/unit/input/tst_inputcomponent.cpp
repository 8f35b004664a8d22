/*
 * Follows keys through InputComponent, from a fake backend to the actions they stand for. Actions
 * leave in one of two ways: to the page, through the hostInput signal and read with emitted(), or
 * as native host commands, recorded in m_target->calls. For many presses setConnected, which
 * answers whether the page has said hello, decides between the two. init builds a new component,
 * backends, commands and spy for each test. No test waits for time to pass: m_now is the
 * component's clock, and fireRepeat plays the repeat timer's timeout.
 */
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "InputTestProfile.h"
#include "input/InputBase.h"
#include "input/InputComponent.h"
#include "input/InputMapping.h"
#include "settings/SettingsComponent.h"

namespace
{
// A fresh component per test; the process-wide one would carry state from test to test.
class TestableInputComponent : public InputComponent
{
public:
  TestableInputComponent() = default;
};

// A backend whose start result is chosen by the test and whose keys are sent by hand. The tests
// check results right after send returns, without running an event loop.
class FakeBackend : public InputBase
{
public:
  FakeBackend(bool starts, const char* name, QObject* parent) : InputBase(parent), m_starts(starts), m_name(name) {}

  bool startBackend() override { return m_starts; }
  const char* backendName() override { return m_name; }

  void send(const QString& source, const QString& key, InputkeyState state) { emit receivedInput(source, key, state); }
  void down(const QString& key) { send(QStringLiteral("Keyboard"), key, KeyDown); }
  void up(const QString& key) { send(QStringLiteral("Keyboard"), key, KeyUp); }

private:
  bool m_starts;
  // Only the pointer is kept, so the name must outlive the backend; the string literals passed
  // here do.
  const char* m_name;
};

// One entry for each kind of value that a map can hold, including ones that give no action. The
// keys are patterns, and the last three all match the input "Combo", so that one press brings a
// short value, a text and a list together.
const QByteArray kTestRemoteMap = R"json({
  "name": "Test Remote", "idmatcher": "^TestRemote$",
  "mapping": {
    "LongOnly": { "long": "exit" },
    "Hold": { "short": "host:fullscreen", "long": "host:both" },
    "ShortOnly": { "short": "up" },
    "Number": 5, "Flag": true, "Nothing": null, "Neither": { "middle": "x" },
    "C.mbo": { "short": "s" }, "Comb.": "text", "Combo": ["l1", "l2"]
  }
})json";
}

// Writes down each call as text, so tests can compare order and arguments. The methods are slots
// because host commands are looked up by name at run time. The two forms of both show which one is
// preferred, and takesInt has a signature that host commands do not accept.
class CommandTarget : public QObject
{
  Q_OBJECT

public:
  QStringList calls;

public Q_SLOTS:
  void toggleFullscreen() { calls.append("toggleFullscreen"); }
  void cycleSettingCommand(const QString& args) { calls.append("cycle:" + args); }
  void both() { calls.append("both"); }
  void both(const QString& args) { calls.append("both:" + args); }
  void takesInt(int) { calls.append("takesInt"); }
};

class TestInputComponent : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void backendThatFailsToStartIsLeftOut();
  void shortOrLongAtRelease_data();
  void shortOrLongAtRelease();
  void pendingKeyResolvedByAnyRelease();
  void pressWithoutReleaseIsShort_data();
  void pressWithoutReleaseIsShort();
  void valueKindsOnPress_data();
  void valueKindsOnPress();
  void repeatWhileHeld_data();
  void repeatWhileHeld();
  void onlyTextActionsOfAHeldKeyRepeat_data();
  void onlyTextActionsOfAHeldKeyRepeat();
  void repeatsGoToThePageBeforeHello();
  void keyWithoutTextKeepsTimerSilent_data();
  void keyWithoutTextKeepsTimerSilent();
  void hostActionsRunNativelyUntilHello_data();
  void hostActionsRunNativelyUntilHello();

  void runAction_data();
  void runAction();
  void executeActionsRunsAllInOrder();
  void brokenHostCommandDoesNotStopTheRest_data();
  void brokenHostCommandDoesNotStopTheRest();
  void deletedReceiverFailsSafely();
  void laterRegistrationReplaces();
  void callbackCommandIgnoresArguments();
  void sendActionGoesStraightToThePage();
  void forwardingCalls();

private:
  QList<QStringList> emitted() const;
  // Looks among the direct children only and takes the first timer there. init checks that there
  // is one, since the tests use the result without looking.
  QTimer* repeatTimer() const { return m_input->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly); }
  // Goes by name because QTimer::timeout is a private signal that other classes cannot emit. It
  // also works on a stopped timer, which repeatWhileHeld uses to play a late timeout.
  void fireRepeat() const { QVERIFY(QMetaObject::invokeMethod(repeatTimer(), "timeout")); }
  void setConnected(bool connected)
  {
    // The lambda holds a copy of the value, so a change needs another call of setConnected, which
    // replaces the query.
    m_input->setWebClientConnectedQuery([connected] { return connected; });
  }

  InputTestProfile* m_profile = nullptr;
  TestableInputComponent* m_input = nullptr;
  FakeBackend* m_keyboard = nullptr;
  FakeBackend* m_socket = nullptr;
  CommandTarget* m_target = nullptr;
  QSignalSpy* m_hostInput = nullptr;
  // The time in milliseconds that the component sees; tests move it forward to make a key look
  // held.
  qint64 m_now = 0;
};

void TestInputComponent::initTestCase()
{
  m_profile = new InputTestProfile;
  // The map has to be on disk before init calls initialize on a component. The rows with the
  // source "TestRemote" depend on it.
  QVERIFY(m_profile->writeUserMap("test-remote.json", kTestRemoteMap));
  QVERIFY(SettingsComponent::instance()->initialize());
}

void TestInputComponent::cleanupTestCase()
{
  delete m_profile;
}

void TestInputComponent::init()
{
  m_now = 100000;
  m_input = new TestableInputComponent;
  setConnected(false);
  // Captures this and not the number, so the component sees each later change of m_now.
  m_input->setClock([this] { return m_now; });
  QVERIFY(m_input->initialize());

  // The component is passed as parent and deletes both backends with itself, which is why cleanup
  // does not mention them.
  m_keyboard = new FakeBackend(true, "Keyboard", m_input);
  m_socket = new FakeBackend(true, "socket", m_input);
  QVERIFY(m_input->attachInputBackend(m_keyboard));
  QVERIFY(m_input->attachInputBackend(m_socket));
  QVERIFY(repeatTimer());

  m_target = new CommandTarget;
  m_input->addHostCommand("fullscreen", m_target, "toggleFullscreen");
  m_input->addHostCommand("cycle_setting", m_target, "cycleSettingCommand");
  m_input->addHostCommand("both", m_target, "both");

  // Made last, so that nothing sent during the set-up is counted.
  m_hostInput = new QSignalSpy(m_input, &InputComponent::hostInput);
}

// The component is new for each test but the settings are not, so the repeat setting that
// repeatWhileHeld switches off is turned on again here.
void TestInputComponent::cleanup()
{
  SettingsComponent::instance()->setValue("main", "enableInputRepeat", true);
  delete m_hostInput;
  delete m_target;
  delete m_input;
}

// Keeps one inner list for each signal, so a comparison also checks the grouping: {{"a", "b"}} is
// one signal with two actions, {{"a"}, {"b"}} is two signals.
QList<QStringList> TestInputComponent::emitted() const
{
  QList<QStringList> lists;
  for (const QList<QVariant>& arguments : *m_hostInput)
    lists.append(arguments.at(0).toStringList());
  return lists;
}

// A key from the rejected backend must not come through. The key sent by the attached one
// afterwards shows that the spy does count, so the 0 before it means something.
void TestInputComponent::backendThatFailsToStartIsLeftOut()
{
  FakeBackend broken(false, "Broken", nullptr);
  QTest::ignoreMessage(QtWarningMsg, "Failed to init input: Broken");
  QVERIFY(!m_input->attachInputBackend(&broken));

  QSignalSpy received(m_input, &InputComponent::receivedInput);
  broken.down("Left");
  QCOMPARE(received.count(), 0);
  m_keyboard->down("Left");
  QCOMPARE(received.count(), 1);
}

void TestInputComponent::shortOrLongAtRelease_data()
{
  QTest::addColumn<qint64>("heldMs");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<QString>("expected");

  QTest::newRow("quick, before hello") << qint64(100) << false << "back";
  // The threshold itself still counts as short: 500 ms gives "back" and 501 ms gives "exit".
  QTest::newRow("exactly the threshold") << qint64(500) << true << "back";
  QTest::newRow("just over the threshold") << qint64(501) << false << "exit";
  QTest::newRow("held, after hello") << qint64(600) << true << "exit";
}

void TestInputComponent::shortOrLongAtRelease()
{
  QFETCH(qint64, heldMs);
  QFETCH(bool, connected);
  QFETCH(QString, expected);
  setConnected(connected);

  m_keyboard->down("Esc");
  // Esc has a short and a long meaning, so nothing can go out until the release shows how long it
  // was held. It does not start repeating either.
  QCOMPARE(emitted(), QList<QStringList>());
  QVERIFY(!repeatTimer()->isActive());

  m_now += heldMs;
  m_keyboard->up("Esc");
  // Resolved actions always go to the page, hello or not, and never run natively.
  QCOMPARE(emitted(), QList<QStringList>{{expected}});

  // The first release used up the pending key, so a second one finds nothing to resolve.
  m_keyboard->up("Esc");
  QCOMPARE(m_hostInput->count(), 1);
}

void TestInputComponent::pendingKeyResolvedByAnyRelease()
{
  setConnected(true);
  // A held short/long key waits for the next release from anywhere.
  m_keyboard->down("Esc");
  m_now += 300;
  // A second short/long key held while one is pending is dropped.
  m_socket->send("PS4 Controller", "KEY_BUTTON_1", InputBase::KeyDown);
  m_keyboard->down("Left");
  // Ends the repeat that Left started, yet leaves Esc pending: its "exit" still comes below.
  m_input->stopAutoRepeat();
  m_now += 300;
  m_socket->send("Keyboard", "Left", InputBase::KeyUp);

  // Left acts on its press, 300 ms in. Its release at 600 ms then resolves Esc, and 600 is over
  // 500, so the long action is sent. Neither the key nor the backend of that release has to be
  // that of the press.
  QCOMPARE(emitted(), (QList<QStringList>{{"left"}, {"exit"}}));
}

void TestInputComponent::pressWithoutReleaseIsShort_data()
{
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<QList<QStringList>>("expected");
  QTest::addColumn<QStringList>("nativeCalls");

  QTest::newRow("Apple Remote up") << "AppleRemote"
                                   << "1" << true << QList<QStringList>{{"up"}} << QStringList{};
  QTest::newRow("Apple Remote down") << "AppleRemote"
                                     << "2" << true << QList<QStringList>{{"down"}} << QStringList{};
  QTest::newRow("keyboard map's Esc") << "Keyboard"
                                      << "Esc" << true << QList<QStringList>{{"back"}} << QStringList{};
  QTest::newRow("short host action before hello runs natively")
    << "TestRemote"
    << "Hold" << false << QList<QStringList>{} << QStringList{"toggleFullscreen"};
  QTest::newRow("short host action after hello")
    << "TestRemote"
    << "Hold" << true << QList<QStringList>{{"host:fullscreen"}} << QStringList{};
  // With no release to measure, the press counts as short, and this key has no short action.
  // Nothing is sent, not even an empty list.
  QTest::newRow("long only has no short meaning") << "TestRemote"
                                                  << "LongOnly" << true << QList<QStringList>{} << QStringList{};
}

void TestInputComponent::pressWithoutReleaseIsShort()
{
  QFETCH(QString, source);
  QFETCH(QString, key);
  QFETCH(bool, connected);
  QFETCH(QList<QStringList>, expected);
  QFETCH(QStringList, nativeCalls);
  setConnected(connected);

  // A socket remote sends presses only: each one acts at once, however long ago the last one came.
  for (int press = 0; press < 3; ++press)
  {
    m_socket->send(source, key, InputBase::KeyPressed);
    // More than the 500 ms threshold, so a press measured against the one before it would turn out
    // long and fail the test.
    m_now += 700;
  }
  QList<QStringList> thrice;
  QStringList nativeThrice;
  for (int press = 0; press < 3; ++press)
  {
    // Adds the row's lists once per press: {{"up"}} becomes three signals with "up" each, and an
    // empty row stays empty.
    thrice += expected;
    nativeThrice += nativeCalls;
  }
  QCOMPARE(emitted(), thrice);
  QCOMPARE(m_target->calls, nativeThrice);
  QVERIFY(!repeatTimer()->isActive());

  // Nothing was left pending for a later release to resolve.
  m_keyboard->up("Left");
  QCOMPARE(emitted(), thrice);
}

// Covers the kinds of value a map entry can have. Where a row expects an empty list, no signal may
// come at all, as a signal without actions would show up as an inner empty list.
void TestInputComponent::valueKindsOnPress_data()
{
  QTest::addColumn<QString>("key");
  QTest::addColumn<QList<QStringList>>("expected");

  QTest::newRow("short only") << "ShortOnly" << QList<QStringList>{{"up"}};
  QTest::newRow("number") << "Number" << QList<QStringList>{};
  QTest::newRow("bool") << "Flag" << QList<QStringList>{};
  QTest::newRow("null") << "Nothing" << QList<QStringList>{};
  QTest::newRow("map with neither") << "Neither" << QList<QStringList>{};
  QTest::newRow("unmatched key") << "Unknown" << QList<QStringList>{};
  // Several matching keys: a short value, a text and a list, in sorted key order.
  QTest::newRow("all kinds together") << "Combo" << QList<QStringList>{{"s", "text", "l1", "l2"}};
}

void TestInputComponent::valueKindsOnPress()
{
  QFETCH(QString, key);
  QFETCH(QList<QStringList>, expected);
  setConnected(true);

  m_socket->send("TestRemote", key, InputBase::KeyPressed);
  QCOMPARE(emitted(), expected);
}

void TestInputComponent::repeatWhileHeld_data()
{
  QTest::addColumn<bool>("enabled");
  QTest::newRow("repeat on") << true;
  QTest::newRow("repeat off") << false;
}

void TestInputComponent::repeatWhileHeld()
{
  QFETCH(bool, enabled);
  SettingsComponent::instance()->setValue("main", "enableInputRepeat", enabled);
  setConnected(true);

  m_keyboard->down("Right");
  QCOMPARE(emitted(), QList<QStringList>{{"right"}});
  QCOMPARE(repeatTimer()->isActive(), enabled);

  if (enabled)
  {
    // The first wait is 650 ms; after the first timeout the interval drops to 60 ms and stays
    // there while the key is held.
    QCOMPARE(repeatTimer()->interval(), 650);
    fireRepeat();
    QCOMPARE(repeatTimer()->interval(), 60);
    QVERIFY(repeatTimer()->isActive());
    fireRepeat();
    QCOMPARE(emitted(), (QList<QStringList>{{"right"}, {"right"}, {"right"}}));
  }

  m_keyboard->up("Right");
  QVERIFY(!repeatTimer()->isActive());
  // A timeout already on its way when the key was released emits nothing.
  fireRepeat();
  // With repeat on, the press and two timeouts make three signals; with it off there is only the
  // press. The timeout fired just before must not add one.
  QCOMPARE(m_hostInput->count(), enabled ? 3 : 1);

  // A socket key has no release, so it never starts repeating.
  m_socket->send("Keyboard", "Right", InputBase::KeyPressed);
  QVERIFY(!repeatTimer()->isActive());
}

// Only values that are plain text repeat. Space maps to a list and so repeats nothing, while
// "Combo" sends four actions on the press and then just "text".
void TestInputComponent::onlyTextActionsOfAHeldKeyRepeat_data()
{
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QStringList>("pressed");
  QTest::addColumn<QStringList>("repeated");

  QTest::newRow("two text actions") << "Keyboard"
                                    << "A" << QStringList{"A", "cycle_audio"} << QStringList{"A", "cycle_audio"};
  QTest::newRow("list") << "Keyboard"
                        << "Space" << QStringList{"space", "play_pause"} << QStringList{};
  QTest::newRow("mixed kinds") << "TestRemote"
                               << "Combo" << QStringList{"s", "text", "l1", "l2"} << QStringList{"text"};
}

void TestInputComponent::onlyTextActionsOfAHeldKeyRepeat()
{
  QFETCH(QString, source);
  QFETCH(QString, key);
  QFETCH(QStringList, pressed);
  QFETCH(QStringList, repeated);
  setConnected(true);

  m_keyboard->send(source, key, InputBase::KeyDown);
  // The timer is not even started when the key has nothing to repeat.
  QCOMPARE(repeatTimer()->isActive(), !repeated.isEmpty());
  // Fired in the rows without a running timer too, to show that no action was kept for it.
  fireRepeat();

  QList<QStringList> expected{pressed};
  if (!repeated.isEmpty())
    expected.append(repeated);
  QCOMPARE(emitted(), expected);
}

// Before hello the press sends nothing to the page, and "right" is no host command, so it has no
// effect. The repeat does not ask about hello and is sent.
void TestInputComponent::repeatsGoToThePageBeforeHello()
{
  m_keyboard->down("Right");
  QCOMPARE(m_hostInput->count(), 0);
  fireRepeat();
  QCOMPARE(emitted(), QList<QStringList>{{"right"}});
}

// A second key without a text action takes away what the first one was repeating. The Esc row
// shows this for a key that is itself still waiting for its release.
void TestInputComponent::keyWithoutTextKeepsTimerSilent_data()
{
  QTest::addColumn<QString>("secondKey");
  QTest::addColumn<QList<QStringList>>("emittedByPresses");

  QTest::newRow("list key") << "Space" << QList<QStringList>{{"right"}, {"space", "play_pause"}};
  QTest::newRow("unmatched key") << "F5" << QList<QStringList>{{"right"}};
  QTest::newRow("short/long key") << "Esc" << QList<QStringList>{{"right"}};
}

void TestInputComponent::keyWithoutTextKeepsTimerSilent()
{
  QFETCH(QString, secondKey);
  QFETCH(QList<QStringList>, emittedByPresses);
  setConnected(true);

  m_keyboard->down("Right");
  m_keyboard->down(secondKey);
  // The timer started by Right keeps running, but has nothing left to send: the two timeouts below
  // add no signal.
  QVERIFY(repeatTimer()->isActive());
  fireRepeat();
  fireRepeat();
  QCOMPARE(emitted(), emittedByPresses);
}

// Before hello only the "host:" actions of a key take effect, run natively, and the others are
// dropped. After hello the whole list goes to the page and nothing runs natively. For T that means
// first one call, then both actions in one signal.
void TestInputComponent::hostActionsRunNativelyUntilHello_data()
{
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QStringList>("actions");
  QTest::addColumn<QStringList>("nativeCalls");

  QTest::newRow("host key") << "Keyboard"
                            << "F11" << QStringList{"host:fullscreen"} << QStringList{"toggleFullscreen"};
  QTest::newRow("plain key") << "Keyboard"
                             << "Left" << QStringList{"left"} << QStringList{};
  QTest::newRow("host command with argument")
    << "Keyboard"
    << "T" << QStringList{"T", "host:cycle_setting main.alwaysOnTop"} << QStringList{"cycle:main.alwaysOnTop"};
  // With the source "direct" the key is itself the action, without a map.
  QTest::newRow("direct source") << "direct"
                                 << "host:fullscreen" << QStringList{"host:fullscreen"}
                                 << QStringList{"toggleFullscreen"};
}

void TestInputComponent::hostActionsRunNativelyUntilHello()
{
  QFETCH(QString, source);
  QFETCH(QString, key);
  QFETCH(QStringList, actions);
  QFETCH(QStringList, nativeCalls);

  m_socket->send(source, key, InputBase::KeyPressed);
  QCOMPARE(m_hostInput->count(), 0);
  QCOMPARE(m_target->calls, nativeCalls);

  setConnected(true);
  m_socket->send(source, key, InputBase::KeyPressed);
  QCOMPARE(emitted(), QList<QStringList>{actions});
  // The same calls as before hello: the second press must not have added one.
  QCOMPARE(m_target->calls, nativeCalls);
}

void TestInputComponent::runAction_data()
{
  QTest::addColumn<QString>("action");
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<QString>("warning");

  QTest::newRow("argument") << "host:cycle_setting main.alwaysOnTop" << QStringList{"cycle:main.alwaysOnTop"}
                            << QString();
  // The command name ends at the first blank. What follows is one argument, passed on unchanged
  // with its double and trailing blanks.
  QTest::newRow("blanks stay in the argument")
    << "host:cycle_setting a b  c " << QStringList{"cycle:a b  c "} << QString();
  // A slot that takes a string is still called when there is no argument, with an empty one.
  QTest::newRow("no argument given") << "host:cycle_setting" << QStringList{"cycle:"} << QString();
  // A slot without parameters is called just the same, and the words after the name are lost.
  QTest::newRow("argument dropped") << "host:fullscreen now please" << QStringList{"toggleFullscreen"} << QString();
  // If the receiver has both forms of a slot, the one taking a string is chosen, even without an
  // argument, as executeActionsRunsAllInOrder shows with "both:".
  QTest::newRow("string form preferred") << "host:both x" << QStringList{"both:x"} << QString();
  QTest::newRow("unregistered") << "host:toggleDebug" << QStringList{} << "No such host command: \"toggleDebug\"";
  QTest::newRow("empty command") << "host:" << QStringList{} << "No such host command: \"\"";
  QTest::newRow("command is case-sensitive")
    << "host:FullScreen" << QStringList{} << "No such host command: \"FullScreen\"";
  // Without the exact prefix this is an ordinary action, not an unknown command, so there is no
  // warning.
  QTest::newRow("prefix is case-sensitive") << "Host:fullscreen" << QStringList{} << QString();
  QTest::newRow("plain action") << "left" << QStringList{} << QString();
}

void TestInputComponent::runAction()
{
  QFETCH(QString, action);
  QFETCH(QStringList, calls);
  QFETCH(QString, warning);

  if (!warning.isEmpty())
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
  m_input->runAction(action);
  QCOMPARE(m_target->calls, calls);
  QCOMPARE(m_hostInput->count(), 0);
}

void TestInputComponent::executeActionsRunsAllInOrder()
{
  QTest::ignoreMessage(QtWarningMsg, "No such host command: \"nope\"");
  m_input->executeActions({"host:cycle_setting x", "left", "host:nope", "host:fullscreen", "host:both"});
  // "left" is passed over silently and "host:nope" with a warning; neither keeps the later actions
  // from running.
  QCOMPARE(m_target->calls, (QStringList{"cycle:x", "toggleFullscreen", "both:"}));
}

void TestInputComponent::brokenHostCommandDoesNotStopTheRest_data()
{
  QTest::addColumn<QByteArray>("slot");
  QTest::addColumn<bool>("nullReceiver");

  QTest::newRow("no such method") << QByteArray("missing") << false;
  QTest::newRow("wrong signature") << QByteArray("takesInt") << false;
  QTest::newRow("no receiver") << QByteArray("toggleFullscreen") << true;
}

void TestInputComponent::brokenHostCommandDoesNotStopTheRest()
{
  QFETCH(QByteArray, slot);
  QFETCH(bool, nullReceiver);

  const QString className = nullReceiver ? "(null)" : "CommandTarget";
  QTest::ignoreMessage(QtCriticalMsg, qPrintable("Slot for host command \"broken\" missing, or has incorrect "
                                                 "signature: " +
                                                 className + "::" + slot));
  // The error is logged at registration, but the command is kept all the same. Running it
  // therefore gives the second message below and not "No such host command".
  m_input->addHostCommand("broken", nullReceiver ? nullptr : m_target, slot.constData());

  QTest::ignoreMessage(QtCriticalMsg, qPrintable("Invoking slot \"" + slot + "\" failed!"));
  // Qt adds its own warning when it finds no such method on a real object. With a null receiver
  // that warning is not expected, and announcing it would fail the test.
  if (!nullReceiver)
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^QMetaObject::invokeMethod: No such method"));
  m_input->executeActions({"host:broken", "host:fullscreen"});
  QCOMPARE(m_target->calls, QStringList{"toggleFullscreen"});
}

void TestInputComponent::deletedReceiverFailsSafely()
{
  auto* shortLived = new CommandTarget;
  m_input->addHostCommand("gone", shortLived, "toggleFullscreen");
  // The command stays registered after its receiver is gone. Running it must end in the logged
  // error, not in a call on the deleted object, and the next action must still run.
  delete shortLived;

  QTest::ignoreMessage(QtCriticalMsg, "Invoking slot \"toggleFullscreen\" failed!");
  m_input->executeActions({"host:gone", "host:fullscreen"});
  QCOMPARE(m_target->calls, QStringList{"toggleFullscreen"});
}

// The name is the key: a new registration takes over from the old one, whether it brings another
// receiver or a callback instead of a slot. The earlier target is no longer called.
void TestInputComponent::laterRegistrationReplaces()
{
  CommandTarget other;
  m_input->addHostCommand("fullscreen", &other, "toggleFullscreen");
  m_input->runAction("host:fullscreen");
  QCOMPARE(m_target->calls, QStringList());
  QCOMPARE(other.calls, QStringList{"toggleFullscreen"});

  int called = 0;
  m_input->addHostCommand("fullscreen", [&called] { ++called; });
  m_input->runAction("host:fullscreen");
  QCOMPARE(called, 1);
  // Still the one call from before, so the callback ran in place of the slot and not beside it.
  QCOMPARE(other.calls.size(), 1);
}

void TestInputComponent::callbackCommandIgnoresArguments()
{
  int called = 0;
  QTest::ignoreMessage(QtDebugMsg, "Adding host command: \"hook\" mapped to anonymous function");
  m_input->addHostCommand("hook", [&called] { ++called; });
  QTest::ignoreMessage(QtDebugMsg, "Invoking anonymous function");
  // A callback has no way to take the argument, so "some words" is dropped and the callback runs
  // as usual.
  m_input->executeActions({"host:hook some words", "host:fullscreen"});
  QCOMPARE(called, 1);
  QCOMPARE(m_target->calls, QStringList{"toggleFullscreen"});
}

// Runs before hello, where a key press with the same host action would call the slot. sendAction
// instead hands it to the page unchanged, and starts no repeat.
void TestInputComponent::sendActionGoesStraightToThePage()
{
  m_input->sendAction("play_pause");
  m_input->sendAction("host:fullscreen");
  QCOMPARE(emitted(), (QList<QStringList>{{"play_pause"}, {"host:fullscreen"}}));
  QCOMPARE(m_target->calls, QStringList());
  QVERIFY(!repeatTimer()->isActive());
}

void TestInputComponent::forwardingCalls()
{
  QSignalSpy volume(m_input, &InputComponent::volumeChanged);
  QSignalSpy seek(m_input, &InputComponent::positionSeek);
  QSignalSpy rate(m_input, &InputComponent::rateChanged);

  // Called by name, as the page calls them.
  QVERIFY(QMetaObject::invokeMethod(m_input, "setVolume", Q_ARG(int, 42)));
  // Larger than 32 bits can hold, so a position cut down to an int on its way would show up in the
  // comparison.
  QVERIFY(QMetaObject::invokeMethod(m_input, "seekTo", Q_ARG(qlonglong, 5400000123LL)));
  QVERIFY(QMetaObject::invokeMethod(m_input, "setRate", Q_ARG(double, 1.5)));

  QCOMPARE(volume.count(), 1);
  QCOMPARE(volume.at(0).at(0).toInt(), 42);
  QCOMPARE(seek.at(0).at(0).toLongLong(), 5400000123LL);
  QCOMPARE(rate.at(0).at(0).toDouble(), 1.5);
}

QTEST_GUILESS_MAIN(TestInputComponent)
#include "tst_inputcomponent.moc"
