#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "PlayerTestSupport.h"
#include "components/display/DisplayComponent.h"
#include "mpv/MpvController.h"
#include "components/player/PlayerOptions.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"

// Settings to libmpv options, read back from a real libmpv core.

namespace
{
// Stored as the program or a settings file stores them: the page's gate is not what these tests are about,
// and some values (another platform's choice, an unplugged device) are not the page's to write.
void set(const char* section, const char* key, const QVariant& value)
{
  SettingsComponent::instance()->storeValue(QString::fromLatin1(section), QString::fromLatin1(key), value);
}

// libmpv's log reaches the player in order: once a line printed now has arrived, every line libmpv
// logged before it has too.
bool logCaughtUp(MpvController& controller, const LogCapture& log, const QString& marker)
{
  // Straight on the handle: a command through the controller would make its written values unknown.
  const QByteArray text = marker.toUtf8();
  const char* args[] = {"print-text", text.constData(), nullptr};
  mpv_command(controller.mpv(), args);
  return QTest::qWaitFor([&] { return log.count(QStringLiteral("cplayer: ") + marker) > 0; }, 10000);
}

// The options on a libmpv core of their own, with no player around them, set up as the player sets
// them up. libmpv's own log of the properties it was asked to set is read straight from the handle.
struct OptionsOnBareMpv
{
  OptionsOnBareMpv()
  {
    controller.init();
    controller.setProperty(QStringLiteral("vo"), QStringLiteral("null"));
    controller.setProperty(QStringLiteral("ao"), QStringLiteral("null"));
    mpv_request_log_messages(controller.mpv(), "v");
    options.setController(&controller);
    options.updateAudioDeviceList(controller.getProperty(QStringLiteral("audio-device-list")).toList());
    options.updateConfiguration();
    options.followSettings();
  }

  // The names libmpv was asked to set since the last call, in order. Nothing here runs the event
  // loop, so the audio device chosen again after set-up waits until the test is over.
  QStringList written()
  {
    static int markers = 0;
    const QByteArray marker = "written " + QByteArray::number(++markers);
    // Straight on the handle: a command through the controller would forget its record.
    const char* args[] = {"print-text", marker.constData(), nullptr};
    mpv_command(controller.mpv(), args);

    QStringList names;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired())
    {
      mpv_event* event = mpv_wait_event(controller.mpv(), 1);
      if (event->event_id != MPV_EVENT_LOG_MESSAGE)
        continue;
      const QString text = QString::fromUtf8(static_cast<mpv_event_log_message*>(event->data)->text).trimmed();
      if (text == QLatin1String(marker))
        return names;
      static const QString setProperty = QStringLiteral("Set property: ");
      if (text.startsWith(setProperty))
        names << text.mid(setProperty.size()).section(QLatin1Char('='), 0, 0);
    }
    names << QStringLiteral("(libmpv's log did not catch up)");
    return names;
  }

  double refreshRate = 0.0;
  MpvController controller;
  PlayerOptions options{[this] { return refreshRate; }};
};

int ac3Filters(const QVariant& filters)
{
  int count = 0;
  for (const QVariant& filter : filters.toList())
    count += filter.toMap().value("label").toString() == QLatin1String("ac3") ? 1 : 0;
  return count;
}
}

class TestPlayerOptions : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();

  void passthrough_data();
  void passthrough();
  void ac3EncoderAddedAndRemovedOnce();
  void audioSwitches();
  void disconnectedDevice();
  void deviceChosenAgainWhenItComesOrGoes();

  void hardwareDecoding_data();
  void hardwareDecoding();
  void videoOptions();
  void audioDelayByRefreshRate_data();
  void audioDelayByRefreshRate();
  void refreshRateAppliedBeforeEveryLoad();
  void aspect_data();
  void aspect();
  void videoConfigurationWrittenOnlyWhenItChanges();
  void videoConfigurationPutBackAfterAnotherChange_data();
  void videoConfigurationPutBackAfterAnotherChange();
  void failedWriteTriedAgain();
  void settingChangeWrites_data();
  void settingChangeWrites();

  void subtitles();
  void subtitleDefaultsLeaveOptions();
  void otherOptions();

private:
  QTemporaryDir m_data;
  TestMedia m_media;
};

void TestPlayerOptions::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY(activateTestProfile(m_data));
  // A DVD-style picture flagged 16:9, a 4:3 one and a 3:2 one, all with square pixels but the first.
  QVERIFY(m_media.makePicture("anamorphic.mkv", "720x480", "32/27"));
  QVERIFY(m_media.makePicture("four-three.mkv", "640x480", "1"));
  QVERIFY(m_media.makePicture("three-two.mkv", "720x480", "1"));
}

void TestPlayerOptions::passthrough_data()
{
  QTest::addColumn<QString>("deviceType");
  QTest::addColumn<QStringList>("enabled");
  QTest::addColumn<QString>("spdif");
  QTest::addColumn<QString>("channels");

  const QStringList all{"ac3", "dts", "eac3", "dts-hd", "truehd"};
  QTest::newRow("hdmi dts and dts-hd") << "hdmi" << QStringList{"dts", "dts-hd"} << "dts-hd"
                                       << "5.1,2.0";
  QTest::newRow("hdmi dts alone") << "hdmi" << QStringList{"dts"} << "dts"
                                  << "5.1,2.0";
  QTest::newRow("hdmi all") << "hdmi" << all << "ac3,eac3,dts-hd,truehd"
                            << "5.1,2.0";
  QTest::newRow("spdif") << "spdif" << all << "ac3,dts"
                         << "2.0";
  QTest::newRow("spdif dts only") << "spdif" << QStringList{"dts"} << "dts"
                                  << "2.0";
  QTest::newRow("basic") << "basic" << all << ""
                         << "5.1,2.0";
  QTest::newRow("unknown type") << "optical" << all << ""
                                << "5.1,2.0";
}

void TestPlayerOptions::passthrough()
{
  QFETCH(QString, deviceType);
  QFETCH(QStringList, enabled);
  QFETCH(QString, spdif);
  QFETCH(QString, channels);

  set("audio", "channels", "5.1,2.0");
  for (const QString& codec : PlayerComponent::audioPassthroughCodecs)
    set("audio", qPrintable("passthrough." + codec), enabled.contains(codec));
  set("audio", "devicetype", deviceType);
  LogCapture log;
  PlayerOnBareMpv mpv;

  QCOMPARE(mpv.property("audio-spdif").toString(), spdif);
  // libmpv answers the channel list in its own words.
  QCOMPARE(mpv.property("audio-channels").toString(),
           channels == "2.0" ? QStringLiteral("stereo") : QStringLiteral("5.1,stereo"));
  QCOMPARE(log.count(QStringLiteral("passthrough codecs: %1, ").arg(spdif.isEmpty() ? QStringLiteral("none") : spdif)),
           1);
}

void TestPlayerOptions::ac3EncoderAddedAndRemovedOnce()
{
  set("audio", "devicetype", "basic");
  for (const QString& codec : PlayerComponent::audioPassthroughCodecs)
    set("audio", qPrintable("passthrough." + codec), codec == QLatin1String("ac3"));
  PlayerOnBareMpv mpv;
  QCOMPARE(ac3Filters(mpv.property("af")), 0);

  LogCapture log;
  set("audio", "devicetype", "spdif");
  QCOMPARE(ac3Filters(mpv.property("af")), 1);
  QCOMPARE(log.count(QStringLiteral(
             "Audio Config - device: auto, channel layout: 2.0, passthrough codecs: ac3, ac3 transcoding: yes")),
           1);
  // Another audio change while it is wanted: still one.
  set("audio", "normalize", false);
  set("audio", "normalize", true);
  QCOMPARE(ac3Filters(mpv.property("af")), 1);

  set("audio", "devicetype", "basic");
  QCOMPARE(ac3Filters(mpv.property("af")), 0);
  QCOMPARE(log.count(QStringLiteral("ac3 transcoding: no")), 1);
  set("audio", "exclusive", true);
  set("audio", "exclusive", false);
  QCOMPARE(ac3Filters(mpv.property("af")), 0);
  // Nothing else in the chain was touched.
  QCOMPARE(mpv.property("af").toList().size(), 0);

  // The filter follows the ac3 choice as well.
  set("audio", "devicetype", "spdif");
  QCOMPARE(ac3Filters(mpv.property("af")), 1);
  set("audio", "passthrough.ac3", false);
  QCOMPARE(ac3Filters(mpv.property("af")), 0);
  set("audio", "devicetype", "basic");
}

void TestPlayerOptions::audioSwitches()
{
  set("audio", "exclusive", true);
  set("audio", "normalize", false);
  PlayerOnBareMpv mpv;
  QCOMPARE(mpv.property("audio-exclusive"), QVariant(true));
  QCOMPARE(mpv.property("audio-normalize-downmix"), QVariant(false));
  QCOMPARE(mpv.property("audio-swresample-o").toMap().value("surround_mix_level").toString(), QStringLiteral("1"));

  set("audio", "exclusive", false);
  set("audio", "normalize", true);
  QCOMPARE(mpv.property("audio-exclusive"), QVariant(false));
  QCOMPARE(mpv.property("audio-normalize-downmix"), QVariant(true));
}

void TestPlayerOptions::disconnectedDevice()
{
  set("audio", "device", "auto");
  PlayerOnBareMpv mpv;
  SettingsSection* audio = SettingsComponent::instance()->findSection("audio");
  QVERIFY(audio);

  // libmpv's own list becomes the choices.
  QStringList names;
  for (const QVariant& device : mpv.property("audio-device-list").toList())
    names << device.toMap().value("name").toString();
  QVERIFY(names.contains("auto"));
  QStringList values;
  for (const QVariant& choice : audio->possibleValues("device"))
    values << choice.toMap().value("value").toString();
  QCOMPARE(values, names);

  QSignalSpy groups(SettingsComponent::instance(), &SettingsComponent::groupUpdate);
  LogCapture log;
  set("audio", "device", "alsa/unplugged-card");
  // The audio settings run again: the device is not used, and stays listed as missing.
  QCOMPARE(log.count(QStringLiteral("Not using audio device \"alsa/unplugged-card\" because it's not present.")), 1);
  QCOMPARE(mpv.property("audio-device").toString(), QStringLiteral("auto"));

  mpv.player.updateAudioDeviceList();
  QCOMPARE(groups.count(), 1);
  QCOMPARE(groups.at(0).at(0).toString(), QStringLiteral("audio"));
  const QVariantList choices = audio->possibleValues("device");
  QCOMPARE(choices.size(), names.size() + 1);
  QCOMPARE(choices.last().toMap(),
           (QVariantMap{{"value", "alsa/unplugged-card"}, {"title", "[Disconnected device: alsa/unplugged-card]"}}));

  set("audio", "device", "auto");
}

void TestPlayerOptions::deviceChosenAgainWhenItComesOrGoes()
{
  set("audio", "device", "auto");
  LogCapture log;
  // At set-up every device is new, the selected one among them: it is chosen again shortly after.
  PlayerOnBareMpv mpv;
  QCOMPARE(log.count(QStringLiteral("Audio device selected: \"auto\"")), 1);
  mpv.controller.setProperty("audio-device", "alsa/elsewhere");
  QTRY_COMPARE(mpv.property("audio-device").toString(), QStringLiteral("auto"));

  // The same list again: neither added nor removed, nothing chosen again.
  const int unchanged = log.count(QStringLiteral("Audio devices added: QSet()"));
  mpv.player.updateAudioDeviceList();
  QCOMPARE(log.count(QStringLiteral("Audio devices added: QSet()")), unchanged + 1);
  mpv.controller.setProperty("audio-device", "alsa/elsewhere");
  QTest::qWait(1500);
  QCOMPARE(mpv.property("audio-device").toString(), QStringLiteral("alsa/elsewhere"));
}

void TestPlayerOptions::hardwareDecoding_data()
{
  QTest::addColumn<QString>("choice");
  QTest::addColumn<QString>("hwdec");
  QTest::addColumn<QString>("imageFormat");

  QTest::newRow("enabled") << "enabled"
                           << "auto"
                           << "no";
  QTest::newRow("osx_compat") << "osx_compat"
                              << "auto"
                              << "uyvy422";
  QTest::newRow("copy") << "copy"
                        << "auto-copy"
                        << "no";
  QTest::newRow("disabled") << "disabled"
                            << "no"
                            << "no";
  QTest::newRow("anything else") << "sometimes"
                                 << "no"
                                 << "no";
}

void TestPlayerOptions::hardwareDecoding()
{
  QFETCH(QString, choice);
  QFETCH(QString, hwdec);
  QFETCH(QString, imageFormat);

  PlayerOnBareMpv mpv;
  // From a choice with the other image format first, so that both are seen to be set.
  set("video", "hardwareDecoding", choice == "osx_compat" ? "copy" : "osx_compat");
  set("video", "hardwareDecoding", choice);
  QCOMPARE(mpv.property("hwdec").toString(), hwdec);
  QCOMPARE(mpv.property("hwdec-image-format").toString(), imageFormat);
}

void TestPlayerOptions::videoOptions()
{
  set("video", "sync_mode", "display-resample");
  set("video", "deinterlace", true);
  set("video", "cache", 75);
  PlayerOnBareMpv mpv;
  QCOMPARE(mpv.property("video-sync").toString(), QStringLiteral("display-resample"));
  QCOMPARE(mpv.property("deinterlace"), QVariant(true));
  QCOMPARE(mpv.property("demuxer-max-bytes").toLongLong(), 78643200);

  set("video", "sync_mode", "audio");
  set("video", "deinterlace", false);
  set("video", "cache", 500);
  QCOMPARE(mpv.property("video-sync").toString(), QStringLiteral("audio"));
  QCOMPARE(mpv.property("deinterlace"), QVariant(false));
  QCOMPARE(mpv.property("demuxer-max-bytes").toLongLong(), 524288000);
}

void TestPlayerOptions::audioDelayByRefreshRate_data()
{
  QTest::addColumn<double>("rate");
  QTest::addColumn<double>("delay");

  // The offsets are 10 ms for normal, 20 for 24 Hz, 30 for 25 Hz and 40 for 50 Hz.
  QTest::newRow("23.976 Hz") << 23.976 << 0.120;
  QTest::newRow("25 Hz") << 25.0 << 0.130;
  QTest::newRow("49.9 Hz") << 49.9 << 0.140;
  QTest::newRow("59.94 Hz") << 59.94 << 0.110;
  QTest::newRow("no rate known") << 0.0 << 0.110;
}

void TestPlayerOptions::audioDelayByRefreshRate()
{
  QFETCH(double, rate);
  QFETCH(double, delay);

  set("video", "audio_delay.normal", 10);
  set("video", "audio_delay.24hz", 20);
  set("video", "audio_delay.25hz", 30);
  set("video", "audio_delay.50hz", 40);
  PlayerOnBareMpv mpv;
  // The page's part, kept while the display changes.
  mpv.player.setAudioDelay(100);

  mpv.player.setRefreshRate(rate);
  Q_EMIT DisplayComponent::instance()->refreshRateChanged();
  QVERIFY2(qAbs(mpv.property("audio-delay").toDouble() - delay) < 1e-6,
           qPrintable(mpv.property("audio-delay").toString()));
  QVERIFY(qAbs(mpv.property("override-display-fps").toDouble() - rate) < 1e-6);

  for (const char* key : {"audio_delay.normal", "audio_delay.24hz", "audio_delay.25hz", "audio_delay.50hz"})
    set("video", key, 0);
}

void TestPlayerOptions::refreshRateAppliedBeforeEveryLoad()
{
  PlayerOnBareMpv mpv;
  QCOMPARE(mpv.property("override-display-fps").toDouble(), 0.0);

  // No announcement this time: the next load reads the rate itself.
  mpv.player.setRefreshRate(50.0);
  mpv.player.queueMedia(m_media.url("three-two.mkv"), {}, {}, {}, {});
  QCOMPARE(mpv.property("override-display-fps").toDouble(), 50.0);
}

void TestPlayerOptions::aspect_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("aspect");
  QTest::addColumn<double>("override");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");

  // The file's own aspect when nothing forces one: 720x480 flagged 16:9 shows 853 wide.
  QTest::newRow("normal, anamorphic") << "anamorphic.mkv"
                                      << "normal" << -1.0 << 853 << 480;
  QTest::newRow("zoom, anamorphic") << "anamorphic.mkv"
                                    << "zoom" << -1.0 << 853 << 480;
  QTest::newRow("stretch, anamorphic") << "anamorphic.mkv"
                                       << "stretch" << -1.0 << 853 << 480;
  // 720 / (4 / 3) = 540, which libmpv rounds down.
  QTest::newRow("force 4:3, anamorphic") << "anamorphic.mkv"
                                         << "force_4_3" << 4.0 / 3 << 720 << 539;
  QTest::newRow("force 16:9, 4:3") << "four-three.mkv"
                                   << "force_16_9" << 16.0 / 9 << 853 << 480;
  QTest::newRow("16:9 if 4:3, on 4:3") << "four-three.mkv"
                                       << "force_16_9_if_4_3" << 16.0 / 9 << 853 << 480;
  QTest::newRow("16:9 if 4:3, on 3:2") << "three-two.mkv"
                                       << "force_16_9_if_4_3" << -1.0 << 720 << 480;
  QTest::newRow("16:9 if 4:3, anamorphic") << "anamorphic.mkv"
                                           << "force_16_9_if_4_3" << -1.0 << 853 << 480;
}

void TestPlayerOptions::aspect()
{
  QFETCH(QString, file);
  QFETCH(QString, aspect);
  QFETCH(double, override);
  QFETCH(int, width);
  QFETCH(int, height);

  set("video", "aspect", aspect);
  PlayerOnBareMpv mpv;
  // Held at its first frame, so that the picture's size stays readable.
  mpv.controller.setProperty("pause", true);
  mpv.controller.command(QStringList{"loadfile", m_media.path(file)});
  // The decoder's parameters arrive with the first frame; the aspect follows them.
  QTRY_VERIFY(mpv.property("video-dec-params").toMap().contains("aspect"));
  QTRY_VERIFY2(qAbs(mpv.property("video-aspect-override").toDouble() - override) < 1e-4,
               qPrintable(mpv.property("video-aspect-override").toString()));
  // libmpv widens or heightens the picture to the ratio, whichever enlarges it.
  QTRY_COMPARE(mpv.property("dwidth").toInt(), width);
  QCOMPARE(mpv.property("dheight").toInt(), height);
  set("video", "aspect", "normal");
}

void TestPlayerOptions::videoConfigurationWrittenOnlyWhenItChanges()
{
  set("video", "sync_mode", "audio");
  PlayerOnBareMpv mpv;
  LogCapture log;
  QVERIFY(logCaughtUp(mpv.controller, log, "set up"));
  log.clear();

  // The set-up wrote the configuration; loads with nothing changed write none of it again.
  mpv.player.load(m_media.url("three-two.mkv"), {}, {});
  mpv.player.load(m_media.url("four-three.mkv"), {}, {});
  QVERIFY(logCaughtUp(mpv.controller, log, "two loads"));
  for (const char* name : {"video-sync", "hwdec", "hwdec-image-format", "deinterlace", "audio-delay",
                           "demuxer-max-bytes", "video-unscaled", "video-aspect-override", "keepaspect", "panscan"})
    QCOMPARE(log.count(QStringLiteral("Set property: %1=").arg(name)), 0);
  QTRY_VERIFY(mpv.property("path").toString().endsWith("four-three.mkv"));

  // A change is written once, and only the option that changed.
  log.clear();
  set("video", "sync_mode", "display-resample");
  mpv.player.load(m_media.url("three-two.mkv"), {}, {});
  QVERIFY(logCaughtUp(mpv.controller, log, "one change"));
  QCOMPARE(log.count(QStringLiteral("Set property: video-sync=\"display-resample\"")), 1);
  QCOMPARE(log.count(QStringLiteral("Set property: hwdec=")), 0);
  QCOMPARE(mpv.property("video-sync").toString(), QStringLiteral("display-resample"));
  set("video", "sync_mode", "audio");
}

void TestPlayerOptions::videoConfigurationPutBackAfterAnotherChange_data()
{
  QTest::addColumn<QString>("route");

  // Whatever changes an option behind the player's last write, the next load writes the setting again.
  QTest::newRow("page command") << "page";
  QTest::newRow("controller write") << "write";
  QTest::newRow("controller command") << "command";
  QTest::newRow("other options") << "other";
  QTest::newRow("other options, under another name") << "other, prefixed";
}

void TestPlayerOptions::videoConfigurationPutBackAfterAnotherChange()
{
  QFETCH(QString, route);

  set("video", "deinterlace", false);
  PlayerOnBareMpv mpv;
  mpv.player.load(m_media.url("three-two.mkv"), {}, {});
  QCOMPARE(mpv.property("deinterlace"), QVariant(false));

  if (route == "page")
    mpv.player.userCommand("set deinterlace yes");
  else if (route == "write")
    mpv.controller.setProperty("deinterlace", true);
  else if (route == "command")
    mpv.controller.command(QStringList{"cycle", "deinterlace"});
  else if (route == "other")
    set("other", "other_conf", "deinterlace=yes");
  else
    set("other", "other_conf", "options/deinterlace=yes");
  QCOMPARE(mpv.property("deinterlace"), QVariant(true));
  // Gone from the other options, the setting's own value comes back.
  if (route.startsWith("other"))
    set("other", "other_conf", "");

  mpv.player.load(m_media.url("four-three.mkv"), {}, {});
  QCOMPARE(mpv.property("deinterlace"), QVariant(false));
}

void TestPlayerOptions::failedWriteTriedAgain()
{
  PlayerOnBareMpv mpv;
  LogCapture log;
  QVERIFY(mpv.controller.setPropertyIfChanged("no-such-option", 1) < 0);
  QVERIFY(mpv.controller.setPropertyIfChanged("no-such-option", 1) < 0);
  QCOMPARE(log.count(QStringLiteral("setting \"no-such-option\"")), 2);

  // The same value as another type is another value.
  QCOMPARE(mpv.controller.setPropertyIfChanged("panscan", 0.5), 0);
  QCOMPARE(mpv.controller.setPropertyIfChanged("panscan", 1), 0);
  QCOMPARE(mpv.property("panscan").toDouble(), 1.0);
}

void TestPlayerOptions::settingChangeWrites_data()
{
  QTest::addColumn<QVariantMap>("before");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QVariant>("value");
  // What libmpv is asked to set when the setting changes, in order ...
  QTest::addColumn<QStringList>("written");
  // ... and by the video configuration put back before the next load.
  QTest::addColumn<QStringList>("nextLoad");

  const QStringList audio{"audio-exclusive",    "audio-device", "audio-normalize-downmix",
                          "audio-swresample-o", "audio-spdif",  "audio-channels"};
  // The defaults: the border and shadow choice and the font; the "Default" choices set nothing.
  const QStringList subtitles{"sub-ass-force-style", "sub-font"};
  const QStringList video{"video-sync",
                          "hwdec",
                          "hwdec-image-format",
                          "deinterlace",
                          "override-display-fps",
                          "audio-delay",
                          "demuxer-max-bytes",
                          "video-unscaled",
                          "video-aspect-override",
                          "keepaspect",
                          "panscan"};

  // A section's change writes that section and nothing of the others.
  QTest::newRow("audio") << QVariantMap{} << "audio"
                         << "normalize" << QVariant(false) << audio << QStringList{};
  // The encoder is added by a command, which may change options: the record is forgotten.
  QTest::newRow("audio, ac3 encoder added") << QVariantMap{{"audio/passthrough.ac3", true}} << "audio"
                                            << "devicetype" << QVariant("spdif") << audio << video;
  QTest::newRow("subtitles") << QVariantMap{} << "subtitles"
                             << "size" << QVariant(30) << QStringList{"sub-ass-force-style", "sub-scale", "sub-font"}
                             << QStringList{};
  QTest::newRow("subtitles, back to default") << QVariantMap{{"subtitles/size", 30}} << "subtitles"
                                              << "size" << QVariant(-1) << subtitles << QStringList{};

  // The video configuration writes only what changed.
  QTest::newRow("video sync") << QVariantMap{} << "video"
                              << "sync_mode" << QVariant("display-resample") << QStringList{"video-sync"}
                              << QStringList{};
  QTest::newRow("hardware decoding") << QVariantMap{} << "video"
                                     << "hardwareDecoding" << QVariant("enabled") << QStringList{"hwdec"}
                                     << QStringList{};
  QTest::newRow("hardware decoding, image format")
    << QVariantMap{} << "video"
    << "hardwareDecoding" << QVariant("osx_compat") << QStringList{"hwdec", "hwdec-image-format"} << QStringList{};
  QTest::newRow("deinterlace") << QVariantMap{} << "video"
                               << "deinterlace" << QVariant(true) << QStringList{"deinterlace"} << QStringList{};
  QTest::newRow("cache") << QVariantMap{} << "video"
                         << "cache" << QVariant(150) << QStringList{"demuxer-max-bytes"} << QStringList{};
  QTest::newRow("audio delay offset") << QVariantMap{} << "video"
                                      << "audio_delay.normal" << QVariant(25) << QStringList{"audio-delay"}
                                      << QStringList{};
  QTest::newRow("aspect zoom") << QVariantMap{} << "video"
                               << "aspect" << QVariant("zoom") << QStringList{"panscan"} << QStringList{};
  QTest::newRow("aspect stretch") << QVariantMap{} << "video"
                                  << "aspect" << QVariant("stretch") << QStringList{"keepaspect"} << QStringList{};
  QTest::newRow("aspect custom") << QVariantMap{} << "video"
                                 << "aspect" << QVariant("custom") << QStringList{} << QStringList{};
  QTest::newRow("video, no option follows") << QVariantMap{} << "video"
                                            << "refreshrate.delay" << QVariant(5) << QStringList{} << QStringList{};

  // The other options run every section; the video configuration applies them too.
  QTest::newRow("other options") << QVariantMap{} << "other"
                                 << "other_conf" << QVariant("deinterlace=yes")
                                 << audio + QStringList{"deinterlace"} + subtitles + QStringList{"deinterlace"}
                                 << video + QStringList{"deinterlace", "deinterlace"};
  // Nothing refused reaches libmpv, so nothing is forgotten.
  QTest::newRow("other options, all refused")
    << QVariantMap{} << "other"
    << "other_conf" << QVariant("script=/tmp/x.lua") << audio + subtitles << QStringList{};
  // Written at set-up, they left the record forgotten; once they are gone it is trusted again.
  QTest::newRow("other options, cleared") << QVariantMap{{"other/other_conf", "deinterlace=yes"}} << "other"
                                          << "other_conf" << QVariant("") << audio + video + subtitles << QStringList{};
}

void TestPlayerOptions::settingChangeWrites()
{
  QFETCH(QVariantMap, before);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QVariant, value);
  QFETCH(QStringList, written);
  QFETCH(QStringList, nextLoad);

  for (const char* name : {"audio", "video", "subtitles", "other"})
    SettingsComponent::instance()->resetToDefault(QString::fromLatin1(name));
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    SettingsComponent::instance()->storeValue(it.key().section('/', 0, 0), it.key().section('/', 1), it.value());

  OptionsOnBareMpv mpv;
  // Set-up writes every section once.
  QVERIFY(mpv.written().contains("video-sync"));

  SettingsComponent::instance()->storeValue(section, key, value);
  QCOMPARE(mpv.written(), written);
  mpv.options.updateVideoConfiguration();
  QCOMPARE(mpv.written(), nextLoad);

  for (const char* name : {"audio", "video", "subtitles", "other"})
    SettingsComponent::instance()->resetToDefault(QString::fromLatin1(name));
}

void TestPlayerOptions::subtitles()
{
  set("subtitles", "ass_scale_border_and_shadow", false);
  set("subtitles", "ass_style_override", "force");
  set("subtitles", "size", 60);
  set("subtitles", "font", "serif");
  set("subtitles", "color", "#FBF93E");
  set("subtitles", "border_color", "#000000");
  set("subtitles", "border_size", 3);
  set("subtitles", "background_color", "#000000");
  set("subtitles", "background_transparency", "80");
  set("subtitles", "placement", "center,top");
  PlayerOnBareMpv mpv;

  QCOMPARE(mpv.property("sub-ass-force-style").toStringList(), QStringList{"ScaledBorderAndShadow=no"});
  QCOMPARE(mpv.property("sub-ass-override").toString(), QStringLiteral("force"));
  QCOMPARE(mpv.property("sub-scale").toDouble(), 1.875);
  QCOMPARE(mpv.property("sub-font").toString(), QStringLiteral("serif"));
  QCOMPARE(mpv.property("sub-color").toString(), QStringLiteral("#FFFBF93E"));
  QCOMPARE(mpv.property("sub-border-color").toString(), QStringLiteral("#FF000000"));
  QCOMPARE(mpv.property("sub-border-size").toDouble(), 3.0);
  QCOMPARE(mpv.property("sub-back-color").toString(), QStringLiteral("#80000000"));
  QCOMPARE(mpv.property("sub-align-x").toString(), QStringLiteral("center"));
  QCOMPARE(mpv.property("sub-pos").toLongLong(), 10);

  set("subtitles", "ass_scale_border_and_shadow", true);
  set("subtitles", "size", 18);
  set("subtitles", "placement", "left,bottom");
  QCOMPARE(mpv.property("sub-ass-force-style").toStringList(), QStringList{"ScaledBorderAndShadow=yes"});
  QCOMPARE(mpv.property("sub-scale").toDouble(), 0.5625);
  QCOMPARE(mpv.property("sub-align-x").toString(), QStringLiteral("left"));
  QCOMPARE(mpv.property("sub-pos").toLongLong(), 100);
}

void TestPlayerOptions::subtitleDefaultsLeaveOptions()
{
  set("subtitles", "size", 42);
  set("subtitles", "placement", "right,bottom");
  set("subtitles", "color", "#CCCCCC");
  PlayerOnBareMpv mpv;
  QCOMPARE(mpv.property("sub-scale").toDouble(), 1.3125);

  // Back to "Default": the last values set stay for the rest of the run.
  for (const char* key : {"size", "border_size"})
    set("subtitles", key, -1);
  for (const char* key :
       {"placement", "color", "border_color", "background_color", "background_transparency", "ass_style_override"})
    set("subtitles", key, "");
  QCOMPARE(mpv.property("sub-scale").toDouble(), 1.3125);
  QCOMPARE(mpv.property("sub-align-x").toString(), QStringLiteral("right"));
  QCOMPARE(mpv.property("sub-pos").toLongLong(), 100);
  QCOMPARE(mpv.property("sub-color").toString(), QStringLiteral("#FFCCCCCC"));
}

void TestPlayerOptions::otherOptions()
{
  set("video", "hardwareDecoding", "disabled");
  PlayerOnBareMpv mpv;
  LogCapture log;
  set("other", "other_conf",
      "\"\"sub-pos\"\"=\"42\"\n"
      "hwdec=auto-copy\r\n"
      "\n"
      "title=\n"
      "=ignored\n"
      "sub-font==x y\n"
      "sub-color= #FFFFFF\n"
      "no equals sign\n");
  QCOMPARE(log.count(QStringLiteral("Parsing other configuration: ")), 2);
  QCOMPARE(mpv.property("sub-pos").toLongLong(), 42);
  // The other options come last and win over the sections' own.
  QCOMPARE(mpv.property("hwdec").toString(), QStringLiteral("auto-copy"));
  set("video", "hardwareDecoding", "disabled");
  QCOMPARE(mpv.property("hwdec").toString(), QStringLiteral("auto-copy"));
  // "a==b" gives a the value "=b", spaces kept: neither is a font name or colour, so both are refused
  // (as "x y" and "#FFFFFF" would not be); the lines without a key or a value are skipped.
  QCOMPARE(log.count(QStringLiteral("refused option \"sub-font\": value out of its bounds")), 2);
  QCOMPARE(log.count(QStringLiteral("refused option \"sub-color\": value out of its bounds")), 2);
  QVERIFY(mpv.property("sub-font").toString() != QLatin1String("x y"));
  QVERIFY(!mpv.property("title").toString().isEmpty());

  set("other", "other_conf", "");
  set("video", "hardwareDecoding", "disabled");
  QCOMPARE(mpv.property("hwdec").toString(), QStringLiteral("no"));
}

PLAYER_TEST_MAIN(TestPlayerOptions)
#include "tst_playeroptions.moc"
