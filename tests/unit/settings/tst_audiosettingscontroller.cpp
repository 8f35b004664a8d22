// The audio screen follows the device type: which entries are offered, when the page is told, and that
// no stored value changes on the way.
#include <QSignalSpy>
#include <QtTest>

#include "SettingsFixture.h"

namespace
{
// Keys come back in the order of the descriptions, so a comparison with an expected list checks
// the order on the screen as well as what is on it. Without an audio section the list is empty.
QStringList shownAudioKeys(SettingsComponent& settings)
{
  QStringList keys;
  for (const QVariant& section : settings.settingDescriptions())
  {
    if (section.toMap().value(QStringLiteral("key")) != QLatin1String("audio"))
      continue;
    for (const QVariant& entry : section.toMap().value(QStringLiteral("settings")).toList())
      keys << entry.toMap().value(QStringLiteral("key")).toString();
  }
  return keys;
}

}

class TestAudioSettingsController : public QObject
{
  Q_OBJECT

private:
  // Made anew for each test function and each data row, so a device type stored by one case can't
  // reach the next.
  std::unique_ptr<TempProfile> m_profile;

  // The component used here is destroyed on return. A component started afterwards can learn the
  // type only from what this one left in the profile, just as after a restart of the program.
  void storeDeviceType(const QString& type)
  {
    auto settings = startSettings();
    settings->storeValue(QStringLiteral("audio"), QStringLiteral("devicetype"), type);
  }

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
  }
  void cleanup() { m_profile.reset(); }

  void storedTypeShapesTheFirstScreen_data()
  {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("basic") << "basic" << QStringList{"devicetype", "channels", "device", "normalize", "exclusive"};
    // The only row without "channels"; of the codecs it keeps ac3 and dts and drops eac3, dts-hd
    // and truehd.
    QTest::newRow("spdif") << "spdif" << QStringList{"devicetype", "device",          "normalize",
                                                     "exclusive",  "passthrough.ac3", "passthrough.dts"};
    QTest::newRow("hdmi") << "hdmi" << QStringList{"devicetype",        "channels",         "device",
                                                   "normalize",         "exclusive",        "passthrough.ac3",
                                                   "passthrough.dts",   "passthrough.eac3", "passthrough.dts-hd",
                                                   "passthrough.truehd"};
    // A type outside the choices offers the channels and leaves the codecs as the description has them.
    QTest::newRow("other text") << "optical"
                                << QStringList{"devicetype",        "channels",         "device",
                                               "normalize",         "exclusive",        "passthrough.ac3",
                                               "passthrough.dts",   "passthrough.eac3", "passthrough.dts-hd",
                                               "passthrough.truehd"};
  }

  void storedTypeShapesTheFirstScreen()
  {
    QFETCH(QString, type);
    QFETCH(QStringList, shown);
    storeDeviceType(type);

    // Built by hand instead of through startSettings(), because the spy has to be connected before
    // initialize() runs. Connected afterwards, it would miss a signal sent during the start and
    // the count of 0 would prove nothing.
    auto settings = std::make_unique<TestSettings>();
    QSignalSpy groups(settings.get(), &SettingsComponent::groupUpdate);
    QVERIFY(settings->initialize());
    QCOMPARE(shownAudioKeys(*settings), shown);
    // The first result reaches the screen without an announcement.
    QCOMPARE(groups.size(), 0);
  }

  void changingTheTypeAnnouncesOnceAndKeepsValues()
  {
    storeDeviceType(QStringLiteral("hdmi"));
    auto settings = startSettings();
    // Neither "basic" nor "spdif" shows dts-hd, so this value stays hidden through both changes
    // below and shows whether hiding a key alters it.
    settings->setValue(QStringLiteral("audio"), QStringLiteral("passthrough.dts-hd"), true);
    settings->setValue(QStringLiteral("audio"), QStringLiteral("passthrough.ac3"), true);
    QVariantMap before = settings->findSection(QStringLiteral("audio"))->allValues();

    // Connected after the setup, so that only the changes of the device type are counted.
    QSignalSpy groups(settings.get(), &SettingsComponent::groupUpdate);
    settings->setValue(QStringLiteral("audio"), QStringLiteral("devicetype"), QStringLiteral("basic"));
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0).at(0).toString(), QStringLiteral("audio"));
    const QVariantMap description = groups.at(0).at(1).toMap();
    // The signal has to carry the same description that a later query returns, or a page that
    // redraws from the signal would differ from one that asks.
    QCOMPARE(description, settings->findSection(QStringLiteral("audio"))->descriptions());
    QCOMPARE(shownAudioKeys(*settings), (QStringList{"devicetype", "channels", "device", "normalize", "exclusive"}));

    // The device type is the one expected difference: "basic" replaces "hdmi" in the snapshot, and
    // both the values in memory and the settings file must then equal it.
    before.insert(QStringLiteral("devicetype"), QStringLiteral("basic"));
    QCOMPARE(settings->findSection(QStringLiteral("audio"))->allValues(), before);
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("audio")).toVariantMap(), before);

    // Back to a type that offers them: the stored choices were never touched.
    settings->setValue(QStringLiteral("audio"), QStringLiteral("devicetype"), QStringLiteral("spdif"));
    // The second change, from "basic" to "spdif", adds one more announcement. The dts-hd value is
    // read directly, since it isn't on this screen either.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(settings->value(QStringLiteral("audio"), QStringLiteral("passthrough.dts-hd")), QVariant(true));
  }

  void changesThatKeepTheScreenAnnounceNothing()
  {
    auto settings = startSettings();
    QSignalSpy groups(settings.get(), &SettingsComponent::groupUpdate);
    settings->setValue(QStringLiteral("audio"), QStringLiteral("normalize"), false);
    settings->setValue(QStringLiteral("audio"), QStringLiteral("passthrough.ac3"), true);
    // "basic" to an unknown type (as an older file may hold): the codecs stay hidden and the channels
    // stay offered.
    settings->storeValue(QStringLiteral("audio"), QStringLiteral("devicetype"), QStringLiteral("optical"));
    // The reset leads from "optical" back to the default type. Both show the same five keys here,
    // so the page has nothing to redraw.
    settings->resetToDefault(QStringLiteral("audio"));
    QCOMPARE(groups.size(), 0);
  }

  void resetIsFollowed()
  {
    // Starts from the type that hides the channels, so that their return after the reset is
    // visible.
    storeDeviceType(QStringLiteral("spdif"));
    auto settings = startSettings();
    QSignalSpy groups(settings.get(), &SettingsComponent::groupUpdate);
    settings->resetToDefault(QStringLiteral("audio"));
    // The reset covers the whole section, yet the page is told once.
    QCOMPARE(groups.size(), 1);
    QVERIFY(shownAudioKeys(*settings).contains(QStringLiteral("channels")));
  }
};

QTEST_GUILESS_MAIN(TestAudioSettingsController)
#include "tst_audiosettingscontroller.moc"
