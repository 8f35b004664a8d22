/*
 * Checks the power component on two levels: the generic class over a recording back-end, and the
 * Windows class against an emulated system whose calls are journalled. The generic tests cover how
 * capability bits and the showPowerOptions setting combine, how host commands reach the actions,
 * and how player notifications switch the screensaver. The Windows tests compare the names, order
 * and arguments of the system calls. Settings, input and player are process-wide singletons, so
 * the profile is set up once and the one setting that tests change is put back after each of them.
 */
#include <QOperatingSystemVersion>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "components/power/PowerComponent.h"
#include "components/power/PowerComponentWin.h"
#include "settings/SettingsComponent.h"
#include "support/LogCapture.h"
#include "support/TestProfile.h"
#include "support/WinEmulationJournal.h"

namespace
{
// The generic component over a back-end whose capabilities a test chooses and whose calls it counts.
class TestPower : public PowerComponent
{
public:
  // With the default of 0 the back-end claims no capability, which suits the tests that look only
  // at the recorded calls.
  explicit TestPower(int capabilities = 0) : capabilities(capabilities) {}

  // A bit mask: by the rows of capabilityAnswers_data, 1 is power off, 2 is reboot and 4 is
  // suspend, so 7 means all three.
  int getPowerCapabilities() override { return capabilities; }
  bool PowerOff() override { return record("PowerOff"); }
  bool Reboot() override { return record("Reboot"); }
  bool Suspend() override { return record("Suspend"); }

  int capabilities;
  QStringList calls;

protected:
  // The screensaver hooks write to the same list as the power actions, so a test sees the order
  // across both kinds of call.
  void disableScreensaver() override { calls.append("disable"); }
  void enableScreensaver() override { calls.append("enable"); }

private:
  // Notes the call and reports success without touching the machine. The actions never fail here,
  // so a test can take a true result as proof that the call got through.
  bool record(const char* call)
  {
    calls.append(QString::fromLatin1(call));
    return true;
  }
};

// Republishes the two screensaver methods as public, so windowsCallsAndValues can call them
// directly. Nothing is overridden, and the behaviour stays that of the Windows class.
class PowerWin : public PowerComponentWin
{
public:
  using PowerComponentWin::disableScreensaver;
  using PowerComponentWin::enableScreensaver;
};

// Writes to the shared settings singleton, so the value outlasts the calling test until cleanup
// sets it again.
void setShowPowerOptions(bool show)
{
  SettingsComponent::instance()->setValue(QStringLiteral("main"), QStringLiteral("showPowerOptions"), show);
}
}

class TestPowerComponent : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanup();

  void capabilityAnswers_data();
  void capabilityAnswers();
  void checkCapOverTheWebChannelEnum();
  void actionsAreNotGatedBySetting();
  void hostCommandsRunTheActions();
  void screensaverFollowsNotifications_data();
  void screensaverFollowsNotifications();
  void screensaverLogLines();

  void shutdownPrivilegeAtConstruction();
  void windowsCallsAndValues();
  void powerOffFlagsByVersion_data();
  void powerOffFlagsByVersion();

private:
  TestProfile m_profile;
};

// If one of these checks fails, Qt Test runs none of the test functions, so no test works on
// settings that did not initialise.
void TestPowerComponent::initTestCase()
{
  QVERIFY(m_profile.isValid());
  QVERIFY(SettingsComponent::instance()->initialize());
}

// Qt Test runs this after every test function and every data row, also after a failed one. A row
// that hides the power options therefore cannot influence the next test.
void TestPowerComponent::cleanup()
{
  setShowPowerOptions(true);
}

void TestPowerComponent::capabilityAnswers_data()
{
  QTest::addColumn<bool>("showPowerOptions");
  QTest::addColumn<int>("capabilities");
  QTest::addColumn<bool>("powerOff");
  QTest::addColumn<bool>("reboot");
  QTest::addColumn<bool>("suspend");
  // One matching bit of the mask is enough: capability 1 against mask 3 gives 1 and so true, while
  // capability 4 against 3 gives 0 and so false.
  QTest::addColumn<bool>("offOrReboot"); // checkCap(3)

  QTest::newRow("nothing") << true << 0 << false << false << false << false;
  QTest::newRow("all, shown") << true << 7 << true << true << true << true;
  // Hiding the options turns every answer to false although all three bits are set; the same mask
  // with the options shown answers true throughout.
  QTest::newRow("all, hidden") << false << 7 << false << false << false << false;
  QTest::newRow("suspend only (no privilege)") << true << 4 << false << false << true << false;
  QTest::newRow("power off only") << true << 1 << true << false << false << true;
  QTest::newRow("reboot only") << true << 2 << false << true << false << true;
  QTest::newRow("suspend only, hidden") << false << 4 << false << false << false << false;
}

void TestPowerComponent::capabilityAnswers()
{
  QFETCH(bool, showPowerOptions);
  QFETCH(int, capabilities);
  setShowPowerOptions(showPowerOptions);

  TestPower power(capabilities);
  QFETCH(bool, powerOff);
  QFETCH(bool, reboot);
  QFETCH(bool, suspend);
  QFETCH(bool, offOrReboot);
  QCOMPARE(power.canPowerOff(), powerOff);
  QCOMPARE(power.canReboot(), reboot);
  QCOMPARE(power.canSuspend(), suspend);
  QCOMPARE(power.checkCap(PowerComponent::PowerCapabilities(3)), offOrReboot);
  // Relaunching is not offered in any row, not even with all three bits set.
  QCOMPARE(power.canRelaunch(), false);
  // The raw mask stays as the back-end gave it; the setting affects only the answers derived from
  // it.
  QCOMPARE(power.getPowerCapabilities(), capabilities);
}

void TestPowerComponent::checkCapOverTheWebChannelEnum()
{
  // The page passes a plain number; the slot takes the enumeration.
  TestPower power(2);
  bool answer = false;
  // Calls the slot by name through the meta-object. Argument and return types have to match what
  // moc recorded, otherwise invokeMethod returns false and the first check fails.
  QVERIFY(QMetaObject::invokeMethod(&power, "checkCap", Q_RETURN_ARG(bool, answer),
                                    Q_ARG(PowerComponent::PowerCapabilities, PowerComponent::RebootCapability)));
  QVERIFY(answer);
  // The lookup needs the normalised signature with the enumeration fully qualified, and gives -1
  // when there is no such method.
  const int index = power.metaObject()->indexOfMethod("checkCap(PowerComponent::PowerCapabilities)");
  QVERIFY(index >= 0);
  QVariant number(1);
  // Converts the integer in place to the slot's own parameter type. The call returns false if Qt
  // knows no conversion, and the next check confirms that the number 1 came through unchanged.
  QVERIFY(number.convert(power.metaObject()->method(index).parameterMetaType(0)));
  QCOMPARE(number.toInt(), 1);
}

// The setting hides the options and the mask is 0, so canPowerOff says no, and still each action
// runs when called directly. Both conditions govern only the answers, and a caller that wants them
// respected has to ask first.
void TestPowerComponent::actionsAreNotGatedBySetting()
{
  setShowPowerOptions(false);
  TestPower power(0);
  QVERIFY(!power.canPowerOff());
  QVERIFY(power.PowerOff());
  QVERIFY(power.Reboot());
  QVERIFY(power.Suspend());
  QCOMPARE(power.calls, QStringList({"PowerOff", "Reboot", "Suspend"}));
}

void TestPowerComponent::hostCommandsRunTheActions()
{
  TestPower power(0);
  power.postInitialize();
  // The result is compared as soon as this returns, without running an event loop, so the actions
  // have to be carried out synchronously and in the order given. The repeated power off must
  // appear twice: duplicates are not merged.
  InputComponent::instance()->executeActions({"host:poweroff", "host:reboot", "host:suspend", "host:poweroff"});
  QCOMPARE(power.calls, QStringList({"PowerOff", "Reboot", "Suspend", "PowerOff"}));
}

void TestPowerComponent::screensaverFollowsNotifications_data()
{
  // Each notification is "state:<text>" (playbackStateChanged) or "stop:<bool>" (playbackStopped).
  QTest::addColumn<QStringList>("notifications");
  QTest::addColumn<QStringList>("expected");

  // Each notification acts by itself. Two "Playing" states disable twice, yet a single stop
  // enables again, so there is no balance of holds to work off.
  QTest::newRow("two playing, then one stop")
    << QStringList{"state:Playing", "state:Playing", "stop:false"} << QStringList{"disable", "disable", "enable"};
  QTest::newRow("paused releases") << QStringList{"state:Playing", "state:Paused"} << QStringList{"disable", "enable"};
  // The comparison is case-sensitive: only "Playing" disables, and "playing" counts as any other
  // state.
  QTest::newRow("lower-case playing releases") << QStringList{"state:playing"} << QStringList{"enable"};
  QTest::newRow("any other state releases")
    << QStringList{"state:Buffering", "state:"} << QStringList{"enable", "enable"};
  QTest::newRow("stop while navigating releases")
    << QStringList{"state:Playing", "stop:true"} << QStringList{"disable", "enable"};
  QTest::newRow("nothing is counted") << QStringList{"stop:false", "stop:false", "state:Playing"}
                                      << QStringList{"enable", "enable", "disable"};
}

void TestPowerComponent::screensaverFollowsNotifications()
{
  QFETCH(QStringList, notifications);
  QFETCH(QStringList, expected);

  // The component is new for every row while the player is a singleton, so the recorded calls
  // begin empty each time.
  TestPower power;
  power.postInitialize();
  PlayerComponent* player = PlayerComponent::instance();
  // The page's notifications arrive through the player's own page-facing methods.
  for (const QString& n : notifications)
  {
    // The offsets are the prefix lengths, 6 for "state:" and 5 for "stop:". "state:" alone passes
    // an empty text, and "stop:" followed by anything but "true" passes false.
    if (n.startsWith("state:"))
      player->notifyPlaybackState(n.mid(6));
    else
      player->notifyPlaybackStop(n.mid(5) == "true");
  }
  QCOMPARE(power.calls, expected);
}

void TestPowerComponent::screensaverLogLines()
{
  // The capture has to exist before the two switches, and each of them may log its line exactly
  // once.
  LogCapture log;
  TestPower power;
  power.setScreensaverEnabled(false);
  power.setScreensaverEnabled(true);
  QCOMPARE(log.count("Disabling OS screensaver"), 1);
  QCOMPARE(log.count("Enabling OS screensaver"), 1);
}

void TestPowerComponent::shutdownPrivilegeAtConstruction()
{
  // Opened before the component, because the privilege is requested while the component is being
  // constructed.
  WinEmulationJournal journal;
  PowerWin power;
  // The emulated machine grants the privilege unless its model says otherwise.
  QCOMPARE(power.getPowerCapabilities(), 7);
  // The whole list is compared, so a further, missing or reordered system call fails the test. The
  // token has to be opened first and closed last.
  QCOMPARE(journal.callNames(),
           QStringList({"OpenProcessToken", "LookupPrivilegeValueW", "AdjustTokenPrivileges", "CloseHandle"}));
  QCOMPARE(journal.calls("OpenProcessToken").first().value("desiredAccess").toInt(), 0x28);
  QCOMPARE(journal.calls("LookupPrivilegeValueW").first().value("name").toString(), "SeShutdownPrivilege");
  const QJsonObject adjust = journal.calls("AdjustTokenPrivileges").first();
  QCOMPARE(adjust.value("enablesShutdownPrivilege").toBool(), true);
  QCOMPARE(adjust.value("disableAllPrivileges").toBool(), false);
  QCOMPARE(adjust.value("previousStateRequested").toBool(), false);
  // The handle closed must be the token itself, which shows that the one opened above is released.
  QCOMPARE(journal.calls("CloseHandle").first().value("handle").toString(), "token");
}

void TestPowerComponent::windowsCallsAndValues()
{
  PowerWin power;
  // Opened after the component here, as this test is about the actions and not the construction.
  // The checks below pick their calls by name.
  WinEmulationJournal journal;

  QVERIFY(power.PowerOff());
  QVERIFY(power.Reboot());
  QVERIFY(power.Suspend());
  power.disableScreensaver();
  power.enableScreensaver();

  const QList<QJsonObject> shutdowns = journal.calls("InitiateShutdownW");
  QCOMPARE(shutdowns.size(), 2);
  for (const QJsonObject& call : shutdowns)
  {
    // A key that is absent reads as undefined, for which isNull is false, so the journal must hold
    // an explicit null.
    QVERIFY(call.value("machineName").isNull());
    QVERIFY(call.value("message").isNull());
    QCOMPARE(call.value("gracePeriod").toInt(), 0);
    // Read as a 64-bit integer, because 0x80040000 does not fit a signed 32-bit int and toInt
    // would fall back to 0. The flags further down with the top bit set need the same.
    QCOMPARE(call.value("reason").toInteger(), 0x80040000);
    // The default of true makes an absent entry fail instead of passing for false. The other
    // expected false values of this test are read the same way.
    QCOMPARE(call.value("carriedOut").toBool(true), false);
  }
  // Not a Windows version here, so no hybrid shutdown.
  QCOMPARE(shutdowns[0].value("shutdownFlags").toInteger(), 0x48);
  QCOMPARE(shutdowns[1].value("shutdownFlags").toInteger(), 0x44);

  const QJsonObject suspend = journal.calls("SetSuspendState").first();
  QCOMPARE(suspend.value("hibernate").toBool(true), false);
  QCOMPARE(suspend.value("force").toBool(), true);
  QCOMPARE(suspend.value("wakeupEventsDisabled").toBool(true), false);

  // The first entry comes from disabling, the second from enabling. Between them the two lowest
  // bits go and the top bit stays: 0x80000003 becomes 0x80000000.
  const QList<QJsonObject> states = journal.calls("SetThreadExecutionState");
  QCOMPARE(states.size(), 2);
  QCOMPARE(states[0].value("flags").toInteger(), 0x80000003);
  QCOMPARE(states[0].value("state").toInteger(), 0x80000003);
  QCOMPARE(states[1].value("flags").toInteger(), 0x80000000);
  QCOMPARE(states[1].value("state").toInteger(), 0x80000000);
  // Windows keeps the execution state per thread, so it matters which thread makes the request.
  QVERIFY(states[0].value("mainThread").toBool());
}

// The change lies between 6.1 and 6.2: from there on 0x200 is added to 0x48, giving 0x248. The
// macOS row has a major version above 10 and still gets 0x48, so the system type has to be
// considered along with the number.
void TestPowerComponent::powerOffFlagsByVersion_data()
{
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("major");
  QTest::addColumn<int>("minor");
  QTest::addColumn<uint>("flags");

  const int windows = QOperatingSystemVersion::Windows;
  QTest::newRow("Windows 7") << windows << 6 << 1 << 0x48u;
  QTest::newRow("Windows 8") << windows << 6 << 2 << 0x248u;
  QTest::newRow("Windows 10") << windows << 10 << 0 << 0x248u;
  QTest::newRow("macOS 13") << int(QOperatingSystemVersion::MacOS) << 13 << 0 << 0x48u;
}

// The flags are computed from a version passed in, so each row gives the same result on whatever
// system the test runs.
void TestPowerComponent::powerOffFlagsByVersion()
{
  QFETCH(int, type);
  QFETCH(int, major);
  QFETCH(int, minor);
  QFETCH(uint, flags);
  const QOperatingSystemVersion version(QOperatingSystemVersion::OSType(type), major, minor);
  QCOMPARE(PowerComponentWin::powerOffFlags(version), flags);
}

QTEST_MAIN(TestPowerComponent)
#include "tst_powercomponent.moc"
