/*
 * Checks how a settings description in JSON becomes sections, entries, defaults and choices, using
 * Qt Test. Part of the tests query one description loaded once from the application's resource and
 * compare it with tables of expected values. The others write small JSON texts to a temporary
 * directory, load each into a fresh settings object and look at how filters, malformed parts and
 * errors are handled. Expected visibility, defaults and choices assume that Windows is the current
 * platform, while platform masks are compared whole and so do not depend on it.
 */
#include <QtTest>

#include "SettingsFixture.h"
#include "base/app/FatalException.h"

namespace
{
// Collects the raw values of an entry's choices in the order possibleValues() gives them. They
// stay QVariants so that a caller can compare numbers, strings and doubles by type-aware means.
// choiceTitles() walks the same list, so index i in both results refers to the same choice.
QVariantList choiceValues(SettingsSection* section, const QString& key)
{
  QVariantList values;
  for (const QVariant& choice : section->possibleValues(key))
    values << choice.toMap().value(QStringLiteral("value"));
  return values;
}

QStringList choiceTitles(SettingsSection* section, const QString& key)
{
  QStringList titles;
  for (const QVariant& choice : section->possibleValues(key))
    titles << choice.toMap().value(QStringLiteral("title")).toString();
  return titles;
}

// Tells whether an entry appears in the list built for the settings screen, which is a different
// question from whether it exists. It finds the section map by its "key" and then searches that
// map's "settings" list. A section left out of the list and an entry left out of its section both
// give false.
bool shownKey(SettingsComponent& settings, const QString& section, const QString& key)
{
  for (const QVariant& s : settings.settingDescriptions())
  {
    const QVariantMap map = s.toMap();
    if (map.value(QStringLiteral("key")).toString() != section)
      continue;
    for (const QVariant& entry : map.value(QStringLiteral("settings")).toList())
    {
      if (entry.toMap().value(QStringLiteral("key")).toString() == key)
        return true;
    }
  }
  return false;
}
}

// Qt Test runs each private slot as a test, and a slot named X_data fills the table for slot X,
// which then runs once per row. The column names and types declared in X_data must match the
// QFETCH calls in X, or the run aborts at the fetch.
class TestSettingsDescription : public QObject
{
  Q_OBJECT

private:
  // Stores a JSON text in a new file and returns its path, ready for readDescription(). The
  // function returns a value, so QVERIFY, which expands to a plain return, cannot be used here; a
  // failed write ends the whole run through qFatal instead.
  QString writeDescription(const QByteArray& text)
  {
    // The counter makes each name unique within the run: the first call writes description0.json,
    // the next description1.json. No test can therefore read a text left by an earlier one.
    const QString path = m_dir.filePath(QStringLiteral("description%1.json").arg(m_counter++));
    if (!writeAll(path, text))
      qFatal("cannot write test description");
    return path;
  }

  // Owns the written description files; the directory and its contents are removed when the test
  // object is destroyed.
  QTemporaryDir m_dir;
  int m_counter = 0;
  // The description shipped with the application, shared by the tests that query it. These tests
  // must not change it, since the results of later ones would then depend on the order of
  // execution.
  std::unique_ptr<TestSettings> m_shipped;

private Q_SLOTS:
  // Runs before the other slots, which use m_shipped without checking the pointer. If the
  // verification here fails, Qt Test skips the remaining tests rather than running them on a
  // half-loaded object.
  void initTestCase()
  {
    m_shipped = std::make_unique<TestSettings>();
    QVERIFY(m_shipped->readDescriptionResource());
  }

  // The names are expected in alphabetical order, not in the order of the description or of the
  // screen. Adding a section to the shipped description means extending this list at its sorted
  // place, as well as the table for sectionFlags().
  void versionAndSections()
  {
    QCOMPARE(m_shipped->settingsVersion(), 7);
    QCOMPARE(m_shipped->sectionNames(), (QStringList{"albumart", "appleremote", "audio", "cec", "main", "other", "path",
                                                     "state", "subtitles", "system", "video"}));
  }

  // In this table the hidden sections carry order -1 and the visible ones a positive order. The
  // last column is the number of entries in a section whatever their platform filter, so adding or
  // removing an entry in the shipped description requires a new count here.
  void sectionFlags_data()
  {
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("storage");
    QTest::addColumn<int>("keys");
    QTest::newRow("state") << "state" << -1 << true << true << 1;
    QTest::newRow("main") << "main" << 1 << false << false << 24;
    QTest::newRow("audio") << "audio" << 2 << false << false << 10;
    QTest::newRow("video") << "video" << 3 << false << false << 23;
    QTest::newRow("subtitles") << "subtitles" << 4 << false << false << 10;
    QTest::newRow("path") << "path" << -1 << true << false << 2;
    QTest::newRow("cec") << "cec" << -1 << true << false << 7;
    QTest::newRow("appleremote") << "appleremote" << -1 << true << false << 1;
    QTest::newRow("albumart") << "albumart" << -1 << true << false << 1;
    QTest::newRow("system") << "system" << -1 << true << false << 4;
    QTest::newRow("other") << "other" << 6 << false << false << 1;
  }

  void sectionFlags()
  {
    QFETCH(QString, section);
    QFETCH(int, order);
    QFETCH(bool, hidden);
    QFETCH(bool, storage);
    QFETCH(int, keys);
    SettingsSection* s = m_shipped->findSection(section);
    QVERIFY(s);
    QCOMPARE(s->order(), order);
    QCOMPARE(s->isHidden(), hidden);
    QCOMPARE(s->isStorage(), storage);
    // 63 is 1+2+4+8+16+32, the mask with all six platform bits set, meaning that no section is
    // restricted. The cast gives both sides of QCOMPARE the same type.
    QCOMPARE(s->platforms(), quint8(63));
    QCOMPARE(s->allValues().size(), keys);
  }

  // Samples entries from every section. Platform bits, as the rows of platformFilters_data() show,
  // are osx 1, linux 2, oe_rpi 8, windows 16 and freebsd 32, while "oe" covers 4 and 8 together.
  // "shown" is the result on Windows, and "label" is the display name, which may exist for an
  // entry that is not shown.
  void entries_data()
  {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("hasHelp");

    // Wrapped in a QVariant because the type streamed into a row must be exactly the column's
    // type. The other defaults in this table are wrapped for the same reason.
    const QVariant empty = QString();
    // clang-format off
    QTest::newRow("state.geometry") << "state" << "geometry" << empty << 63 << false << "" << false;
    QTest::newRow("main.webMode") << "main" << "webMode" << QVariant("desktop") << 63 << false << "" << false;
    // 51 is 63 - 12, so the entry applies everywhere except on the two platforms covered by "oe".
    QTest::newRow("main.fullscreen") << "main" << "fullscreen" << QVariant(false) << 51 << true << "Full Screen" << true;
    // The mask 16 includes Windows, yet the entry is not expected on the screen: a matching
    // platform filter is necessary for being shown but not sufficient.
    QTest::newRow("main.minimizeOnDefocus") << "main" << "minimizeOnDefocus" << QVariant(false) << 16 << false << "" << false;
    QTest::newRow("main.alwaysOnTop") << "main" << "alwaysOnTop" << QVariant(false) << 63 << true << "Always on Top" << true;
    QTest::newRow("main.hdmi_poweron") << "main" << "hdmi_poweron" << QVariant(false) << 8 << false << "" << false;
    QTest::newRow("main.logLevel") << "main" << "logLevel" << QVariant("debug") << 63 << false << "" << false;
    QTest::newRow("main.useOpenGL") << "main" << "useOpenGL" << QVariant(false) << 16 << true << "Use OpenGL" << true;
    QTest::newRow("main.useSystemVideoCodecs") << "main" << "useSystemVideoCodecs" << QVariant(false) << 63 << false << "" << false;
    QTest::newRow("main.forceFSScreen") << "main" << "forceFSScreen" << empty << 51 << true << "Force Full Screen Display" << true;
    QTest::newRow("main.ignoreSSLErrors") << "main" << "ignoreSSLErrors" << QVariant(false) << 63 << false << "" << false;
    // Has a label and help text but is not shown, because mask 2 is Linux alone and lacks the
    // Windows bit.
    QTest::newRow("main.autodetectCertBundle") << "main" << "autodetectCertBundle" << QVariant(true) << 2 << false << "Auto-Detect Certificate Bundle" << true;
    QTest::newRow("main.enableWindowsMediaIntegration") << "main" << "enableWindowsMediaIntegration" << QVariant(true) << 16 << true << "Enable Windows Media Integration" << false;
    QTest::newRow("main.enableWindowsTrayIcon") << "main" << "enableWindowsTrayIcon" << QVariant(false) << 16 << true << "Enable Windows System Tray" << false;
    QTest::newRow("main.allowBrowserZoom") << "main" << "allowBrowserZoom" << QVariant(true) << 63 << true << "Allow Browser Zoom" << true;
    QTest::newRow("audio.devicetype") << "audio" << "devicetype" << QVariant("basic") << 63 << true << "Device Type" << true;
    QTest::newRow("audio.channels") << "audio" << "channels" << QVariant("2.0") << 63 << true << "Channels" << true;
    QTest::newRow("audio.exclusive") << "audio" << "exclusive" << QVariant(false) << 17 << true << "Exclusive" << true;
    QTest::newRow("audio.passthrough.ac3") << "audio" << "passthrough.ac3" << QVariant(false) << 63 << true << "AC3 Passthrough" << true;
    // 54 is 63 - 1 - 8, leaving out osx and oe_rpi; the Windows bit 16 is still set, so the entry
    // is shown.
    QTest::newRow("audio.passthrough.truehd") << "audio" << "passthrough.truehd" << QVariant(false) << 54 << true << "TrueHD Passthrough" << true;
    QTest::newRow("video.refreshrate.delay") << "video" << "refreshrate.delay" << QVariant(3) << 63 << false << "" << false;
    QTest::newRow("video.hardwareDecoding") << "video" << "hardwareDecoding" << QVariant("copy") << 55 << true << "Hardware Decoding" << true;
    QTest::newRow("video.prefer_transcode_to_h265") << "video" << "prefer_transcode_to_h265" << QVariant(false) << 63 << true << "Prefer Transcode to H.265" << false;
    QTest::newRow("video.force_transcode_dovi") << "video" << "force_transcode_dovi" << QVariant(true) << 63 << true << "Force Transcode Dolby Vision" << false;
    QTest::newRow("video.force_transcode_hdr") << "video" << "force_transcode_hdr" << QVariant(false) << 63 << true << "Force Transcode HDR" << true;
    QTest::newRow("video.audio_delay.24hz") << "video" << "audio_delay.24hz" << QVariant(0) << 63 << false << "" << false;
    QTest::newRow("video.cache") << "video" << "cache" << QVariant(75) << 63 << true << "Cache Size" << true;
    QTest::newRow("video.aspect") << "video" << "aspect" << QVariant("normal") << 63 << true << "Aspect Ratio" << false;
    QTest::newRow("video.default_playback_speed") << "video" << "default_playback_speed" << QVariant(1.0) << 63 << true << "Default Playback Speed" << false;
    QTest::newRow("subtitles.ass_style_override") << "subtitles" << "ass_style_override" << empty << 63 << true << "ASS Style Override" << true;
    QTest::newRow("subtitles.border_size") << "subtitles" << "border_size" << QVariant(-1) << 63 << true << "Border Size" << false;
    QTest::newRow("subtitles.font") << "subtitles" << "font" << QVariant("sans-serif") << 63 << true << "Font" << false;
    QTest::newRow("path.startupurl_desktop") << "path" << "startupurl_desktop" << QVariant("bundled") << 63 << false << "" << false;
    QTest::newRow("cec.hdmiport") << "cec" << "hdmiport" << QVariant(0) << 63 << false << "" << false;
    QTest::newRow("albumart.cacheSize") << "albumart" << "cacheSize" << QVariant(10485760) << 63 << false << "" << false;
    // 12 is 4 + 8, the "oe" platforms. The entry does not apply to Windows, but entries() still
    // expects to find it in its section with its default.
    QTest::newRow("system.systemname") << "system" << "systemname" << QVariant("MarlowenDesktop") << 12 << false << "" << false;
    QTest::newRow("system.sshd_enabled") << "system" << "sshd_enabled" << QVariant(false) << 12 << false << "" << false;
    QTest::newRow("other.other_conf") << "other" << "other_conf" << empty << 63 << true << "Manual MPV Configuration" << true;
    // clang-format on
  }

  void entries()
  {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QVariant, defaultValue);
    QFETCH(int, mask);
    QFETCH(bool, shown);
    QFETCH(QString, label);
    QFETCH(bool, hasHelp);

    SettingsSection* s = m_shipped->findSection(section);
    QVERIFY(s);
    SettingsValue* v = s->entry(key);
    QVERIFY2(v, qPrintable(key));
    QVERIFY(v->hasDescription());
    QVERIFY2(SettingsValue::sameValue(v->defaultValue(), defaultValue), qPrintable(v->defaultValue().toString()));
    // Checks the bool type on its own, so that a bool default turning into a number or text, or
    // the reverse, is caught however loosely sameValue() may compare.
    QCOMPARE(v->defaultValue().typeId() == QMetaType::Bool, defaultValue.typeId() == QMetaType::Bool);
    QCOMPARE(int(v->platforms()), mask);
    // Visibility is looked up in the generated screen list rather than derived from the mask,
    // which also covers hidden entries and hidden sections.
    QCOMPARE(shownKey(*m_shipped, section, key), shown);
    QCOMPARE(v->displayName(), label);
    // A text counts as help when it is longer than 20 characters, so a truncated or token text
    // fails a row that expects help. exactlyTheMarkedEntriesCarryHelp() applies the stricter test
    // that unmarked entries have no text at all.
    QCOMPARE(v->help().size() > 20, hasHelp);
    // Whatever its filter, every value is readable and stored.
    QVERIFY(s->allValues().contains(key));
  }

  // Lists the choices in the order they must be offered, since choices() compares position by
  // position. Values and titles are parallel lists: the title at index i belongs to the value at
  // index i.
  void choices_data()
  {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("hardwareDecoding on Windows") << "video"
                                                 << "hardwareDecoding" << QVariantList{"enabled", "copy", "disabled"}
                                                 << QStringList{"Enabled", "Copy", "Disabled"};
    QTest::newRow("cache keeps all four")
      << "video"
      << "cache" << QVariantList{10, 75, 150, 500}
      << QStringList{"Tiny (10 MB)", "Default (75 MB)", "Large (150 MB)", "Very Large (500 MB)"};
    QTest::newRow("channels") << "audio"
                              << "channels" << QVariantList{"auto", "2.0", "5.1,2.0", "7.1,5.1,2.0"}
                              << QStringList{"Auto", "Stereo", "5.1 Surround Sound", "7.1 Surround Sound"};
    QTest::newRow("devicetype") << "audio"
                                << "devicetype" << QVariantList{"basic", "spdif", "hdmi"}
                                << QStringList{"Basic", "S/PDIF", "HDMI"};
    // Value and title are the same text here, which makes the choice usable on screen even where
    // no separate wording is given.
    QTest::newRow("logLevel titled with its values")
      << "main"
      << "logLevel" << QVariantList{"debug", "info", "warn", "error", "fatal", "disable"}
      << QStringList{"debug", "info", "warn", "error", "fatal", "disable"};
    QTest::newRow("layout") << "main"
                            << "layout" << QVariantList{"desktop", "tv"} << QStringList{"desktop", "tv"};
    QTest::newRow("sync_mode") << "video"
                               << "sync_mode" << QVariantList{"audio", "display-resample", "display-adrop"}
                               << QStringList{"Audio", "Resample", "Audio Drop"};
    QTest::newRow("aspect") << "video"
                            << "aspect" << QVariantList{"custom",    "normal",     "zoom",
                                                        "force_4_3", "force_16_9", "force_16_9_if_4_3",
                                                        "stretch",   "noscaling"}
                            << QStringList{"Default",           "Normal",  "Zoom",    "Force 4:3", "Force 16:9",
                                           "Force 16:9 if 4:3", "Stretch", "No Scale"};
    // Titles are compared as fixed texts and are not computed from the number: 1.0 goes with "1x"
    // but 4.0 with "4.0x".
    QTest::newRow("default_playback_speed")
      << "video"
      << "default_playback_speed" << QVariantList{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.5, 4.0}
      << QStringList{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x", "2.5x", "3x", "3.5x", "4.0x"};
    QTest::newRow("subtitle size") << "subtitles"
                                   << "size" << QVariantList{-1, 18, 24, 32, 42, 60}
                                   << QStringList{"Default", "Tiny", "Small", "Normal", "Large", "Huge"};
    // The values are hexadecimal opacities while the titles state transparency, so they run in
    // opposite directions. C0 is 192, about 75% of 255, and is therefore titled 25%; FF is fully
    // opaque and titled 0%.
    QTest::newRow("background_transparency")
      << "subtitles"
      << "background_transparency" << QVariantList{"", "FF", "C0", "80", "40", "00"}
      << QStringList{"Default", "0%", "25%", "50%", "75%", "100%"};
    QTest::newRow("colour list") << "subtitles"
                                 << "border_color" << QVariantList{"",        "#000000", "#FFFFFF", "#EEEEEE",
                                                                   "#CCCCCC", "#FBF93E", "#FFFFCC", "#EEEDB8"}
                                 << QStringList{"Default",
                                                "Black",
                                                "White",
                                                "Light Grey",
                                                "Blended Light Grey",
                                                "Yellow",
                                                "Light Yellow",
                                                "Blended Light Yellow"};
    // An entry without choices must give two empty lists; the value loop in choices() then does
    // not run and the size and title comparisons do the checking.
    QTest::newRow("free text has none") << "main"
                                        << "forceFSScreen" << QVariantList() << QStringList();
  }

  void choices()
  {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QVariantList, values);
    QFETCH(QStringList, titles);
    SettingsSection* s = m_shipped->findSection(section);
    QVERIFY(s);
    const QVariantList got = choiceValues(s, key);
    // Has to come before the loop: QCOMPARE leaves the function on a mismatch, so values.at(i)
    // below cannot run past the end when there are more choices than expected.
    QCOMPARE(got.size(), values.size());
    for (int i = 0; i < got.size(); ++i)
      QVERIFY2(SettingsValue::sameValue(got.at(i), values.at(i)), qPrintable(got.at(i).toString()));
    QCOMPARE(choiceTitles(s, key), titles);
  }

  // Works in both directions: an entry that loses its help and an entry that gains one both make
  // the lists differ. Names are built as section, dot, key, and a key may itself contain dots, as
  // in "audio.passthrough.ac3".
  void exactlyTheMarkedEntriesCarryHelp()
  {
    QStringList withHelp;
    for (const QString& name : m_shipped->sectionNames())
    {
      SettingsSection* section = m_shipped->findSection(name);
      for (const QString& key : section->allValues().keys())
      {
        if (!section->entry(key)->help().isEmpty())
          withHelp << name + QLatin1Char('.') + key;
      }
    }
    // Both lists are sorted before the comparison, so the expected names can be kept grouped by
    // section and need not follow the iteration order.
    withHelp.sort();
    QStringList expected{"main.fullscreen",
                         "main.alwaysOnTop",
                         "main.useOpenGL",
                         "main.forceFSScreen",
                         "main.checkForUpdates",
                         "main.enableInputRepeat",
                         "main.autodetectCertBundle",
                         "main.enableMPV",
                         "main.allowBrowserZoom",
                         "audio.devicetype",
                         "audio.channels",
                         "audio.device",
                         "audio.normalize",
                         "audio.exclusive",
                         "audio.passthrough.ac3",
                         "audio.passthrough.dts",
                         "audio.passthrough.eac3",
                         "audio.passthrough.dts-hd",
                         "audio.passthrough.truehd",
                         "video.refreshrate.auto_switch",
                         "video.hardwareDecoding",
                         "video.deinterlace",
                         "video.allow_transcode_to_hevc",
                         "video.force_transcode_hdr",
                         "video.sync_mode",
                         "video.cache",
                         "subtitles.ass_scale_border_and_shadow",
                         "subtitles.ass_style_override",
                         "other.other_conf"};
    expected.sort();
    QCOMPARE(withHelp, expected);
  }

  // The tabs in the help text must survive loading. malformedEntriesAreSkipped() checks the same
  // with an unescaped tab, which strict JSON does not allow inside a string.
  void otherConfIsATextareaWithTabs()
  {
    SettingsValue* v = m_shipped->findSection(QStringLiteral("other"))->entry(QStringLiteral("other_conf"));
    QCOMPARE(v->inputType(), QStringLiteral("textarea"));
    QVERIFY(v->help().contains(QLatin1Char('\t')));
  }

  // The screen list follows the ascending section order and leaves out hidden sections. Gaps do
  // not matter: the orders are 1, 2, 3, 4 and 6, and "other" with 6 simply comes last.
  void screenSectionsInOrder()
  {
    QStringList keys;
    for (const QVariant& s : m_shipped->settingDescriptions())
      keys << s.toMap().value(QStringLiteral("key")).toString();
    QCOMPARE(keys, (QStringList{"main", "audio", "video", "subtitles", "other"}));
  }

  // Per-platform defaults and filters, parsed from small descriptions of our own.
  void platformFilters_data()
  {
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<int>("mask");
    QTest::newRow("none") << QByteArray() << 63;
    QTest::newRow("platforms string") << QByteArray("\"platforms\": \"linux\",") << 2;
    // "osx" gives 1 and "oe" gives 4 + 8, in total 13. The number and the unknown name add nothing
    // and do not spoil the valid names next to them.
    QTest::newRow("platforms array") << QByteArray("\"platforms\": [\"osx\", \"oe\", 5, \"bogus\"],") << 13;
    QTest::newRow("platforms any") << QByteArray("\"platforms\": \"any\",") << 63;
    // Platform names are case-sensitive. An unknown name as the sole filter yields an empty mask,
    // not the unrestricted 63.
    QTest::newRow("unknown name") << QByteArray("\"platforms\": \"Windows\",") << 0;
    QTest::newRow("excluded string") << QByteArray("\"platforms_excluded\": \"windows\",") << 47;
    // Exclusion starts from the full mask: 63 - 1 for osx - 8 for oe_rpi leaves 54.
    QTest::newRow("excluded array") << QByteArray("\"platforms_excluded\": [\"osx\", \"oe_rpi\"],") << 54;
    // With both keys present the exclusion is ignored. If it were applied as well, freebsd would
    // be removed again and the mask would be 0 instead of 32.
    QTest::newRow("platforms wins over excluded")
      << QByteArray("\"platforms\": \"freebsd\", \"platforms_excluded\": \"freebsd\",") << 32;
  }

  void platformFilters()
  {
    QFETCH(QByteArray, filter);
    QFETCH(int, mask);
    TestSettings settings;
    // The same filter is put on the section and on its entry, so one row checks both parsers.
    // Section and entry can be looked up whatever the mask, even when it is 0 or lacks the current
    // platform.
    QVERIFY(settings.readDescription(writeDescription(
      "[{\"section\": \"s\", " + filter + " \"values\": [{\"value\": \"k\", " + filter + " \"default\": 1}]}]")));
    QCOMPARE(int(settings.findSection(QStringLiteral("s"))->platforms()), mask);
    QCOMPARE(int(settings.findSection(QStringLiteral("s"))->entry(QStringLiteral("k"))->platforms()), mask);
  }

  // A default given as an array is a list of candidates, each with an optional platform filter,
  // and the first one matching the current platform supplies the value. Any other JSON value is
  // the default itself.
  void perPlatformDefaults_data()
  {
    QTest::addColumn<QByteArray>("defaultJson");
    QTest::addColumn<QVariant>("expected");
    // On Windows the first element is passed over and the second gives 2. The third has no filter
    // and would match as well, but it comes too late.
    QTest::newRow("first matching element")
      << QByteArray(
           "[{\"value\": 1, \"platforms\": \"osx\"}, {\"value\": 2, \"platforms\": \"windows\"}, {\"value\": 3}]")
      << QVariant(2);
    // The first element excludes Windows, so the search goes on to the unfiltered one, which acts
    // as the fallback.
    QTest::newRow("element without filter matches")
      << QByteArray("[{\"value\": \"a\", \"platforms_excluded\": \"windows\"}, {\"value\": \"b\"}]")
      << QVariant(QStringLiteral("b"));
    QTest::newRow("no element matches") << QByteArray("[{\"value\": 1, \"platforms\": \"oe\"}]") << QVariant();
    QTest::newRow("scalar keeps its type") << QByteArray("2.5") << QVariant(2.5);
    // An object is not searched for "value" or "platforms" members; it becomes the default as a
    // whole map.
    QTest::newRow("object default") << QByteArray("{\"x\": 1}") << QVariant(QVariantMap{{"x", 1}});
  }

  void perPlatformDefaults()
  {
    QFETCH(QByteArray, defaultJson);
    QFETCH(QVariant, expected);
    TestSettings settings;
    QVERIFY(settings.readDescription(
      writeDescription("[{\"section\": \"s\", \"values\": [{\"value\": \"k\", \"default\": " + defaultJson + "}]}]")));
    SettingsSection* s = settings.findSection(QStringLiteral("s"));
    // Validity is compared first because an unmatched list must leave the default unset, not
    // replace it with 0 or an empty text. In that case the current value has to be invalid too.
    QCOMPARE(s->defaultValue(QStringLiteral("k")).isValid(), expected.isValid());
    if (expected.isValid())
      QVERIFY(SettingsValue::sameValue(s->defaultValue(QStringLiteral("k")), expected));
    else
      QVERIFY(!s->value(QStringLiteral("k")).isValid());
  }

  // A choice is an array of value, title and an optional filter object. Choice 2 is dropped for
  // lacking a title, 3 because it is limited to osx, and "bogus" because it is not an array.
  // Choice 4 stays since a third element that is not an object does not filter, and 5 stays
  // although it names osx, because with four elements the filter is not applied. Choice 6 names
  // Windows and is kept.
  void choicesAreFilteredAndValidated()
  {
    TestSettings settings;
    QVERIFY(settings.readDescription(writeDescription(R"([{"section": "s", "values": [{"value": "k", "default": 1,
      "possible_values": [[1, "One"], [2], [3, "Three", {"platforms": "osx"}], [4, "Four", "not an object"],
                          [5, "Five", {"platforms": "osx"}, "extra"], [6, "Six", {"platforms": ["windows"]}],
                          "bogus"]}]}])")));
    SettingsSection* s = settings.findSection(QStringLiteral("s"));
    QCOMPARE(choiceValues(s, QStringLiteral("k")), (QVariantList{1, 4, 5, 6}));
    QCOMPARE(choiceTitles(s, QStringLiteral("k")), (QStringList{"One", "Four", "Five", "Six"}));
  }

  // One bad entry must not cost the section its good ones. Entries without a name, with a null
  // name, without a default or that are not objects are dropped, and reading still succeeds. For a
  // repeated name the first entry wins and a warning is logged.
  void malformedEntriesAreSkipped()
  {
    TestSettings settings;
    // Must be registered before the read that triggers it. Qt Test also fails the test if the
    // announced message does not appear, so this line checks that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, "Trying to register s.dup multiple times");
    QVERIFY(settings.readDescription(writeDescription(R"(
      [{"section": "s", "order": 2, "hidden": true, "storage": true, "values": [
         {"value": "first", "default": 1, "display_name": "First", "help": "a	raw tab"},
         {"default": 1},
         {"value": "noDefault"},
         {"value": null, "default": 1},
         "not an object",
         {"value": "dup", "default": "kept", "input_type": "textarea"},
         {"value": "dup", "default": "dropped"},
         {"value": "last", "default": false, "hidden": true, "ignored": 1}
      ]}])")));

    SettingsSection* s = settings.findSection(QStringLiteral("s"));
    QVERIFY(s);
    QCOMPARE(s->order(), 2);
    QVERIFY(s->isHidden());
    QVERIFY(s->isStorage());
    QCOMPARE(s->allValues().keys(), (QStringList{"dup", "first", "last"}));
    QCOMPARE(s->value(QStringLiteral("dup")), QVariant(QStringLiteral("kept")));
    QCOMPARE(s->entry(QStringLiteral("dup"))->inputType(), QStringLiteral("textarea"));
    QCOMPARE(s->entry(QStringLiteral("first"))->help(), QStringLiteral("a\traw tab"));
    QCOMPARE(s->entry(QStringLiteral("first"))->displayName(), QStringLiteral("First"));
    QVERIFY(s->entry(QStringLiteral("last"))->isHidden());
    QVERIFY(!s->entry(QStringLiteral("first"))->isHidden());
    // The counter advances only over accepted entries, the refused duplicate included.
    QCOMPARE(s->entry(QStringLiteral("first"))->index(), 0);
    // Counting runs first 0, "dup" 1, the refused second "dup" 2 and "last" 3. The four malformed
    // entries between them take no number.
    QCOMPARE(s->entry(QStringLiteral("dup"))->index(), 1);
    QCOMPARE(s->entry(QStringLiteral("last"))->index(), 3);
    // -1 stands for a description without a "__meta__" section; metaAndSectionRules() shows that
    // such a section without a version gives 0.
    QCOMPARE(settings.settingsVersion(), -1);
  }

  // A section whose "values" is not an array is reported and left out, but unlike the cases in
  // readingStops() it does not end the reading: the sections after it are loaded and the call
  // returns true.
  void metaAndSectionRules()
  {
    TestSettings settings;
    QTest::ignoreMessage(QtCriticalMsg, "section object: \"novalues\" did not contain a values array");
    QVERIFY(settings.readDescription(writeDescription(R"(
      // comment lines are allowed
      [{"section": "__meta__"},
       {"section": "novalues", "values": {}},
       {"section": "s", "values": [{"value": "a", "default": 1}]},
       {"section": "s", "values": [{"value": "b", "default": 2}]}])")));
    QCOMPARE(settings.settingsVersion(), 0);
    QVERIFY(!settings.findSection(QStringLiteral("novalues")));
    // A later section of the same name takes the place of the earlier one.
    QCOMPARE(settings.findSection(QStringLiteral("s"))->allValues().keys(), QStringList{"b"});
  }

  // Structural errors that make readDescription() return false. The last column tells whether
  // section "s", placed before the error, is expected to exist afterwards.
  void readingStops_data()
  {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("firstSectionKept");
    QTest::newRow("root not an array") << QByteArray("{\"section\": \"s\"}")
                                       << QStringLiteral("The object needs to be an array") << false;
    QTest::newRow("element not an object")
      << QByteArray("[{\"section\": \"s\", \"values\": []}, 5, {\"section\": \"t\", \"values\": []}]")
      << QStringLiteral("Hoped to find sections in the root array, but they where not JSON objects") << true;
    QTest::newRow("element without section")
      << QByteArray("[{\"section\": \"s\", \"values\": []}, {\"values\": []}, {\"section\": \"t\", \"values\": []}]")
      << QStringLiteral("A section needs to contain the section keyword.") << true;
  }

  // Reading stops at the error without undoing what came before: "s" stays registered while "t",
  // which follows the bad element, is not reached. A caller that gets false may thus hold a partly
  // filled settings object.
  void readingStops()
  {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QFETCH(bool, firstSectionKept);
    TestSettings settings;
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QVERIFY(!settings.readDescription(writeDescription(text)));
    QCOMPARE(settings.findSection(QStringLiteral("s")) != nullptr, firstSectionKept);
    QVERIFY(!settings.findSection(QStringLiteral("t")));
  }

  // Text that is not complete JSON and a file that does not exist both raise FatalException, in
  // contrast to valid JSON of the wrong shape, which returns false.
  void unparsableDescriptionIsFatal()
  {
    TestSettings settings;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to read settings description: ")));
    QVERIFY_THROWS_EXCEPTION(FatalException, settings.readDescription(writeDescription("[{\"section\": ")));
    // Registered a second time because an ignored message is used up by one occurrence, and each
    // of the two reads logs its own.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to read settings description: ")));
    // writeDescription() creates files named description plus a number, so the name "missing"
    // cannot exist in the directory.
    QVERIFY_THROWS_EXCEPTION(FatalException, settings.readDescription(m_dir.filePath(QStringLiteral("missing"))));
  }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display. The moc file has
// to be included after the class because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestSettingsDescription)
#include "tst_settingsdescription.moc"
