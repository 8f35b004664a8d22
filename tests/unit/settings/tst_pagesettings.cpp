// What the page's script may store through the settings object on the web channel: described keys of
// their described type within the size limits, never the protected settings; a refusal is one warning
// and leaves both files byte for byte as they were. Native code still stores them.
#include <QSignalSpy>
#include <QtTest>

#include "SettingsFixture.h"
#include "input/InputComponent.h"
#include "settings/PageSettingsPolicy.h"
#include "support/WebChannelPage.h"

namespace
{
// Keys run from k0 to k(count-1). A count of 513 ends at k512 and is one more than a section may
// hold.
QJsonObject manyKeys(int count)
{
  QJsonObject map;
  for (int i = 0; i < count; ++i)
    map.insert(QStringLiteral("k%1").arg(i), i);
  return map;
}

// Wraps the number 1 in the given count of lists: nested(2) is [[1]], and nested(20) goes past the
// limit of 16 levels.
QJsonValue nested(int depth)
{
  QJsonValue value = 1;
  for (int i = 0; i < depth; ++i)
    value = QJsonArray{value};
  return value;
}
}

// Most tests call the published settings object through the page's channel, as the script would,
// and then look at the files of a temporary profile. Calls made straight on m_settings stand for
// native code, so the choice between m_page->call() and m_settings decides which rules a step is
// tested against.
class TestPageSettings : public QObject
{
  Q_OBJECT

private:
  // The setting commands registered with the input component and told when the page runs them, as
  // the component manager wires them; the input object published on the page's channel.
  void wireCommands()
  {
    // The input component is one shared instance while the settings object is new for each test,
    // so a test that runs commands has to wire its own object first. Both hooks are set before
    // postInitialize() runs.
    m_settings->setHostCommandRegistrar([](const QString& command, QObject* receiver, const char* slot) {
      InputComponent::instance()->addHostCommand(command, receiver, slot);
    });
    // This answer lets the settings object tell a command run by the page from the same command
    // run by native input. The command text alone is identical in both cases.
    m_settings->setPageCommandQuery([] { return InputComponent::instance()->runningPageActions(); });
    m_settings->postInitialize();
    m_page->publish(QStringLiteral("input"), InputComponent::instance());
  }

  // The three depend on each other in this order: the component works on the profile's files, and
  // the page publishes a plain pointer to the component.
  std::unique_ptr<TempProfile> m_profile;
  std::unique_ptr<TestSettings> m_settings;
  std::unique_ptr<WebChannelPage> m_page;

private Q_SLOTS:
  void init()
  {
    // The profile comes first, because the component started below reads and writes its files
    // there.
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    m_settings = startSettings();
    QVERIFY(m_settings);
    // The user's own configuration, as the program or the command line stored it.
    m_settings->storeValue(QStringLiteral("path"), QStringLiteral("startupurl_desktop"),
                           QStringLiteral("https://media.home:8920/web/"));
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors"), false);
    // False differs from the default of this key, which is why the reset test expects a warning
    // that it is kept. For ignoreSSLErrors false is the default, so that key brings no such
    // warning.
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("autodetectCertBundle"), false);
    m_page = std::make_unique<WebChannelPage>();
    m_page->publish(QStringLiteral("settings"), m_settings.get());
  }

  void cleanup()
  {
    // Reverse order of creation: the page goes before the settings object it has published, and
    // that object before its profile.
    m_page.reset();
    m_settings.reset();
    m_profile.reset();
  }

  // Each row is one call on the settings object: the method, its arguments, and a part of the
  // warning that must follow. The reason may be just the beginning of the message, so long as it
  // names the setting or the limit that was hit.
  void refused_data()
  {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonArray>("args");
    QTest::addColumn<QString>("reason");
    const QString text20k(20000, QLatin1Char('x'));
    QTest::newRow("undescribed key") << "setValue" << QJsonArray{"main", "myKey", 1}
                                     << "main.myKey is not a described setting";
    // No conversion takes place: the text "75" is refused even though the number 75 is what a
    // fresh profile holds for this key.
    QTest::newRow("text for a number") << "setValue" << QJsonArray{"video", "cache", "75"}
                                       << "video.cache takes a value";
    QTest::newRow("number for a text") << "setValue" << QJsonArray{"main", "layout", 42} << "main.layout takes a value";
    QTest::newRow("text for a bool") << "setValue" << QJsonArray{"main", "fullscreen", "true"}
                                     << "main.fullscreen takes";
    // QJsonValue() is a JSON null. It counts as a wrong type, not as false or as a wish to reset
    // the key.
    QTest::newRow("null for a bool") << "setValue" << QJsonArray{"main", "fullscreen", QJsonValue()}
                                     << "main.fullscreen takes";
    QTest::newRow("oversized text") << "setValue" << QJsonArray{"other", "other_conf", text20k}
                                    << "other.other_conf: a text of 20000 characters is longer than 16384";
    QTest::newRow("start address") << "setValue" << QJsonArray{"path", "startupurl_desktop", "https://b.example/"}
                                   << "path.startupurl_desktop can only be changed by the program itself";
    QTest::newRow("extension path") << "setValue" << QJsonArray{"path", "startupurl_extension", "/tmp/x"}
                                    << "path.startupurl_extension can only be changed";
    // True is sent because init() stored false. Sending the stored value back would be no change
    // and would pass.
    QTest::newRow("certificate errors") << "setValue" << QJsonArray{"main", "ignoreSSLErrors", true}
                                        << "main.ignoreSSLErrors can only be changed";
    QTest::newRow("certificate bundle") << "setValue" << QJsonArray{"main", "autodetectCertBundle", true}
                                        << "main.autodetectCertBundle can only be changed";
    // setValues() takes one object with the section name in "key" and its entries in "value". The
    // rules reach each entry, so a map is no way round the check on single keys.
    QTest::newRow("protected key inside a section map")
      << "setValues" << QJsonArray{QJsonObject{{"key", "main"}, {"value", QJsonObject{{"ignoreSSLErrors", true}}}}}
      << "main.ignoreSSLErrors can only be changed";
    QTest::newRow("wrong type inside a section map")
      << "setValues" << QJsonArray{QJsonObject{{"key", "video"}, {"value", QJsonObject{{"cache", "big"}}}}}
      << "video.cache takes";
    // The section isn't described, so no key has a type to be held to; the number of keys is what
    // is tested, with k0 to k512 making 513.
    QTest::newRow("too many keys for a new section")
      << "setValues" << QJsonArray{QJsonObject{{"key", "pagedata"}, {"value", manyKeys(513)}}}
      << "section pagedata would hold 513 keys, more than 512";
    // One key holding 600 entries: the limit on keys is not touched, so the refusal can only come
    // from the limit on lists.
    QTest::newRow("list too long")
      << "setValues"
      << QJsonArray{QJsonObject{{"key", "pagedata"},
                                {"value", QJsonObject{{"l", QJsonArray::fromVariantList(QVariantList(600, 1))}}}}}
      << "a list of 600 entries is longer than 512";
    // The nesting is inside the value of a single key, so the size limits on keys, lists and texts
    // all stay unreached.
    QTest::newRow("nested too deep") << "setValues"
                                     << QJsonArray{QJsonObject{{"key", "pagedata"},
                                                               {"value", QJsonObject{{"n", nested(20)}}}}}
                                     << "nested deeper than 16 levels";
    // Here "value" is a plain text instead of a map of entries, which takes the web-client road
    // that refused() prepares for. The text limit holds there too.
    QTest::newRow("web client text too long")
      << "setValues" << QJsonArray{QJsonObject{{"key", "k"}, {"value", text20k}}} << "a text of 20000 characters";
    // A setting with described choices takes one of them: the player computes sizes and options from them.
    QTest::newRow("cache size beyond its choices")
      << "setValue" << QJsonArray{"video", "cache", 100000} << "video.cache takes one of its choices, not 100000";
    QTest::newRow("cache size that overflows")
      << "setValue" << QJsonArray{"video", "cache", 4096} << "video.cache takes one of its choices, not 4096";
    QTest::newRow("negative cache size") << "setValue" << QJsonArray{"video", "cache", -1}
                                         << "video.cache takes one of its choices, not -1";
    QTest::newRow("speed between its choices") << "setValue" << QJsonArray{"video", "default_playback_speed", 1.1}
                                               << "video.default_playback_speed takes one of its choices, not 1.1";
    QTest::newRow("text outside its choices") << "setValue" << QJsonArray{"subtitles", "font", "/etc/passwd"}
                                              << "subtitles.font takes one of its choices, not /etc/passwd";
    // The choices that count are those offered on the platform the program runs on, not every
    // value known to the description.
    QTest::newRow("a choice of another platform") << "setValue" << QJsonArray{"video", "hardwareDecoding", "osx_compat"}
                                                  << "video.hardwareDecoding takes one of its choices, not osx_compat";
    // A choice is matched by its stored value. "Stereo" is only the title shown to the user.
    QTest::newRow("a choice's title") << "setValue" << QJsonArray{"audio", "channels", "Stereo"}
                                      << "audio.channels takes one of its choices, not Stereo";
    // The same value as in the single-key row above, to show that both methods apply the choices.
    QTest::newRow("outside its choices inside a section map")
      << "setValues" << QJsonArray{QJsonObject{{"key", "video"}, {"value", QJsonObject{{"cache", 100000}}}}}
      << "video.cache takes one of its choices, not 100000";
  }

  void refused()
  {
    QFETCH(QString, method);
    QFETCH(QJsonArray, args);
    QFETCH(QString, reason);
    // The page's own store exists, so that the web-client road reaches its limits rather than its absence.
    m_settings->setValues(
      {{QStringLiteral("key"), QStringLiteral("webclient")}, {QStringLiteral("value"), QVariantMap{{"a", "b"}}}});
    // Taken after the web-client store was set up, so that the writes of that step don't count as
    // a change.
    const QByteArray settingsBefore = readAll(m_profile->settingsPath());
    const QByteArray storageBefore = readAll(m_profile->storagePath());
    const QVariant all = m_settings->allValues();

    // An expected message that never comes fails the test, and the line after it fails the test on
    // any warning that isn't expected. Together they demand exactly one warning. The reason is
    // escaped because its dots would otherwise match any character.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused a setting from the page: .*") +
                                                          QRegularExpression::escape(reason)));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_page->call(QStringLiteral("settings"), method, args);

    // Bytes are compared, so even a rewrite with equal content but another layout would show. The
    // values in memory are compared as well, since a change there might not have reached a file
    // yet.
    QCOMPARE(readAll(m_profile->settingsPath()), settingsBefore);
    QCOMPARE(readAll(m_profile->storagePath()), storageBefore);
    QCOMPARE(m_settings->allValues(), all);
  }

  // The counterpart of refused(): ordinary calls of the page that must be stored, each followed by
  // a look at the file it belongs to.
  void accepted()
  {
    // As on the program's own server-selection page, the only page that may save another server.
    PageSettingsPolicy::setServerChoiceQuery([] { return true; });
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"),
                 {"main", "userWebClient", "https://other.example/web/"});
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"video", "cache", 150});
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"video", "default_playback_speed", 2});
    // Connections go to the storage file, not to the settings file, as the check below on
    // storagePath() shows.
    m_page->call(
      QStringLiteral("settings"), QStringLiteral("setValues"),
      {QJsonObject{{"key", "connections"}, {"value", QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "u"}}}}}}}});
    // The page sends back what it was given, protected keys included: that is no change.
    QVariantMap main = m_settings->allValues(QStringLiteral("main")).toMap();
    // The one real change in the map. Its arrival in the file shows that the protected keys sent
    // along did not get the whole map refused.
    main.insert(QStringLiteral("alwaysOnTop"), true);
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValues"),
                 {QJsonObject{{"key", "main"}, {"value", QJsonObject::fromVariantMap(main)}}});

    const QJsonObject mainFile = fileSection(m_profile->settingsPath(), QStringLiteral("main"));
    QCOMPARE(mainFile.value(QLatin1String("userWebClient")), QJsonValue("https://other.example/web/"));
    QCOMPARE(mainFile.value(QLatin1String("alwaysOnTop")), QJsonValue(true));
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("video")).value(QLatin1String("cache")),
             QJsonValue(150));
    QCOMPARE(fileSection(m_profile->storagePath(), QStringLiteral("connections")).value(QLatin1String("users")),
             QJsonValue(QJsonArray{QJsonObject{{"id", "u"}}}));
    // The page has saved another server under userWebClient, yet the address stored by the program
    // still decides what this call returns.
    QCOMPARE(m_settings->getWebClientUrl(true), QStringLiteral("https://media.home:8920/web/"));
    // The query belongs to the policy class and not to an object of this test, so cleanup() would
    // leave it in place. Clearing it keeps the permission from reaching later tests.
    PageSettingsPolicy::setServerChoiceQuery(nullptr);
  }

  // A section map without the protected keys does not reset them; resets from the page keep them too,
  // with one warning for each kept key that differs from its default.
  void resetsKeepTheProtectedKeys()
  {
    // A map with no entries at all is the extreme case: nothing is named, so nothing is reset.
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValues"),
                 {QJsonObject{{"key", "path"}, {"value", QJsonObject()}}});
    QCOMPARE(m_settings->value(QStringLiteral("path"), QStringLiteral("startupurl_desktop")).toString(),
             QStringLiteral("https://media.home:8920/web/"));

    // Gives the resets an unprotected value to undo. It differs from the default, so the check for
    // false at the end shows that they did run.
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    QTest::ignoreMessage(
      QtWarningMsg,
      "Refused a setting from the page: path.startupurl_desktop can only be changed by the program itself; it is kept");
    QTest::ignoreMessage(
      QtWarningMsg,
      "Refused a setting from the page: main.autodetectCertBundle can only be changed by the program itself; it is kept");
    // The same two messages again. The resets of "path" and "main" give the first pair; both keys
    // are kept, still differ from their defaults, and so are named once more by
    // resetToDefaultAll().
    QTest::ignoreMessage(
      QtWarningMsg,
      "Refused a setting from the page: path.startupurl_desktop can only be changed by the program itself; it is kept");
    QTest::ignoreMessage(
      QtWarningMsg,
      "Refused a setting from the page: main.autodetectCertBundle can only be changed by the program itself; it is kept");
    // With the four messages above expected, any further warning fails the test, such as one for
    // ignoreSSLErrors, which already has its default.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_page->call(QStringLiteral("settings"), QStringLiteral("resetToDefault"), {"path"});
    // Given only a section name, removeValue() acts on the whole section, so the protected keys in
    // it must hold here too.
    m_page->call(QStringLiteral("settings"), QStringLiteral("removeValue"), {"main"});
    m_page->call(QStringLiteral("settings"), QStringLiteral("resetToDefaultAll"), {});
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("path")).value(QLatin1String("startupurl_desktop")),
             QJsonValue("https://media.home:8920/web/"));
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("autodetectCertBundle")), QVariant(false));
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(false));
  }

  // The client-settings dialog builds its screen from the descriptions: none of the protected keys is
  // on it, so it offers nothing the page could not store.
  void dialogOffersNoProtectedKey()
  {
    // Goes through every described entry, so a protected key that is later added to the visible
    // descriptions fails here without a change to the test. A key is judged together with its
    // section.
    for (const QVariant& section : m_settings->settingDescriptions())
    {
      const QString sectionID = section.toMap().value(QStringLiteral("key")).toString();
      for (const QVariant& entry : section.toMap().value(QStringLiteral("settings")).toList())
        QVERIFY(!PageSettingsPolicy::isProtected(sectionID, entry.toMap().value(QStringLiteral("key")).toString()));
    }
  }

  // Choices replaced at run time (the sound devices libmpv lists) are the ones that count.
  void runTimeChoicesDecide()
  {
    // Puts a whole new list in place of the old one, with each name serving as both value and
    // title. Names missing from the new list stop being choices.
    const auto devices = [this](const QStringList& names) {
      QVariantList choices;
      for (const QString& name : names)
        choices << QVariantMap{{QStringLiteral("value"), name}, {QStringLiteral("title"), name}};
      m_settings->replacePossibleValues(QStringLiteral("audio"), QStringLiteral("device"), choices);
    };
    const auto device = [this] { return m_settings->value(QStringLiteral("audio"), QStringLiteral("device")); };
    devices({QStringLiteral("auto"), QStringLiteral("alsa/hdmi")});
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"audio", "device", "alsa/hdmi"});
    QCOMPARE(device(), QVariant(QStringLiteral("alsa/hdmi")));

    // Given as plain text, not as a pattern, so the quotes and the bar in the device name are
    // matched literally.
    QTest::ignoreMessage(QtWarningMsg, "Refused a setting from the page: audio.device takes one of its choices, not "
                                       "alsa/file:'|id',raw");
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"audio", "device", "alsa/file:'|id',raw"});
    QCOMPARE(device(), QVariant(QStringLiteral("alsa/hdmi")));

    // The device list changed: a device that is gone is no choice any more, a new one is.
    devices({QStringLiteral("auto"), QStringLiteral("alsa/usb")});
    // At this point the stored device, alsa/hdmi, is itself no longer a choice. That must not keep
    // the page from choosing a new one.
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"audio", "device", "alsa/usb"});
    QCOMPARE(device(), QVariant(QStringLiteral("alsa/usb")));
    // The order matters: alsa/usb is stored by now, so alsa/hdmi is a real change and gets
    // refused. Sent while it was still the stored value, it would have passed as no change.
    QTest::ignoreMessage(QtWarningMsg,
                         "Refused a setting from the page: audio.device takes one of its choices, not alsa/hdmi");
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"audio", "device", "alsa/hdmi"});
    QCOMPARE(device(), QVariant(QStringLiteral("alsa/usb")));
  }

  // What a file of an older version holds outside the choices may come back from the page unchanged
  // (the settings screen sends a whole section): that changes nothing, so the rest of the map is stored.
  void storedValueOutsideTheChoicesSentBackPasses()
  {
    // Stored by native code, which isn't held to the choices. From the page the same number is
    // refused as long as something else is stored.
    m_settings->storeValue(QStringLiteral("video"), QStringLiteral("cache"), 100000);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Refused")));
    QVariantMap video = m_settings->allValues(QStringLiteral("video")).toMap();
    // The real change in the map; if the odd cache value got the map refused, this entry would be
    // missing from the file.
    video.insert(QStringLiteral("aspect"), QStringLiteral("zoom"));
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValues"),
                 {QJsonObject{{"key", "video"}, {"value", QJsonObject::fromVariantMap(video)}}});
    // The single-key call has to treat an unchanged value in the same way as the section map does.
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {"video", "cache", 100000});
    const QJsonObject file = fileSection(m_profile->settingsPath(), QStringLiteral("video"));
    QCOMPARE(file.value(QLatin1String("aspect")), QJsonValue("zoom"));
    QCOMPARE(file.value(QLatin1String("cache")), QJsonValue(100000));
  }

  // Native code and the command line are not the page.
  void nativeCodeStillStores()
  {
    m_settings->storeValue(QStringLiteral("path"), QStringLiteral("startupurl_desktop"),
                           QStringLiteral("https://new.home/web/"));
    QCOMPARE(m_settings->getWebClientUrl(true), QStringLiteral("https://new.home/web/"));
    // The command line turns on a key that the page can't touch. init() stored false, so the true
    // read back comes from this word.
    m_settings->applyCommandLineWords({QStringLiteral("ignore-certificate-errors")});
    QVERIFY(m_settings->ignoreSSLErrors());
  }

  // A refused value is already in the page's copy (its setter stores before it calls): the stored value
  // is announced back, so that the copy equals it again.
  void refusalAnnouncesTheStoredValue_data()
  {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("refused");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("bool for a text") << "main"
                                     << "forceFSScreen" << QJsonValue(true) << QVariant(QString());
    QTest::newRow("text for a bool") << "main"
                                     << "fullscreen" << QJsonValue("x") << QVariant(false);
    QTest::newRow("protected") << "path"
                               << "startupurl_desktop" << QJsonValue("https://b.example/")
                               << QVariant(QStringLiteral("https://media.home:8920/web/"));
    QTest::newRow("outside its choices") << "video"
                                         << "cache" << QJsonValue(100000) << QVariant(75);
  }

  void refusalAnnouncesTheStoredValue()
  {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QJsonValue, refused);
    QFETCH(QVariant, stored);
    const QByteArray before = readAll(m_profile->settingsPath());
    // Connected after init(), whose own stores would otherwise be counted as announcements.
    QSignalSpy announced(m_settings.get(), &SettingsComponent::sectionValueUpdate);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused a setting from the page: ")));
    m_page->call(QStringLiteral("settings"), QStringLiteral("setValue"), {section, key, refused});

    QCOMPARE(readAll(m_profile->settingsPath()), before);
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.at(0).at(0).toString(), section);
    // The map holds the refused key alone, so the page corrects that one entry and leaves the rest
    // of its copy as it is.
    QCOMPARE(announced.at(0).at(1).toMap(), (QVariantMap{{key, stored}}));
    QCOMPARE(m_settings->value(section, key), stored);
  }

  // What the program's own settings dialog offers must be storable: a choice of the key's options, a
  // checkbox's true or false only for a bool, a text field's text for a text (nativeshell.js).
  void dialogOffersOnlyStorableValues()
  {
    // Reasons are collected instead of failing at the first one, so a failed run lists every value
    // that the dialog offers in vain.
    QStringList refused;
    for (const QVariant& section : m_settings->settingDescriptions())
    {
      const QString sectionID = section.toMap().value(QStringLiteral("key")).toString();
      const SettingsSection* s = m_settings->findSection(sectionID);
      for (const QVariant& item : section.toMap().value(QStringLiteral("settings")).toList())
      {
        const QVariantMap entry = item.toMap();
        const QString key = entry.value(QStringLiteral("key")).toString();
        QVariantList offered;
        for (const QVariant& option : entry.value(QStringLiteral("options")).toList())
          offered << option.toMap().value(QStringLiteral("value"));
        // Without options the dialog's control has to be worked out: a textarea or a key that now
        // holds a text gets a text, anything else both states of a checkbox. A number described
        // without options would thus be tried with true and false.
        if (offered.isEmpty())
        {
          const QVariant current = m_settings->value(sectionID, key);
          if (entry.value(QStringLiteral("inputType")).toString() == QLatin1String("textarea") ||
              current.typeId() == QMetaType::QString)
            offered << QStringLiteral("some text");
          else
            offered << true << false;
        }
        for (const QVariant& value : std::as_const(offered))
        {
          QString reason;
          // Asks the policy directly and stores nothing, so one offered value can't influence the
          // verdict on the next.
          if (!PageSettingsPolicy::acceptValue(*s, key, value, &reason))
            refused << reason;
        }
      }
    }
    QCOMPARE(refused, QStringList());
  }

  // Setting commands the page runs through its input object are held to the page's limits; the same
  // commands from native input are not (beyond the protected keys).
  void pageSettingCommands_data()
  {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text for a bool") << "host:set_setting main.fullscreen \"x\""
                                     << "main.fullscreen takes a value";
    // nativeSettingCommandsKeepTheirReach() runs this very action from native code and expects it
    // to be stored.
    QTest::newRow("undescribed key") << "host:set_setting main.undescribedKey {\"nested\":[1]}"
                                     << "main.undescribedKey is not a described setting";
    QTest::newRow("oversized text")
      << QStringLiteral("host:set_setting other.other_conf \"%1\"").arg(QString(20000, 'x'))
      << "other.other_conf: a text of 20000 characters is longer than 16384";
    QTest::newRow("protected key") << "host:set_setting path.startupurl_desktop \"https://b.example/\""
                                   << "path.startupurl_desktop can only be changed by the program itself";
    // Cycling names no value, so the refusal has to come from the key alone.
    QTest::newRow("cycle a protected key") << "host:cycle_setting main.ignoreSSLErrors"
                                           << "main.ignoreSSLErrors can only be changed by the program itself";
    QTest::newRow("outside its choices") << "host:set_setting video.cache 4096"
                                         << "video.cache takes one of its choices, not 4096";
  }

  void pageSettingCommands()
  {
    QFETCH(QString, action);
    QFETCH(QString, reason);
    wireCommands();
    const QByteArray before = readAll(m_profile->settingsPath());
    const QVariant all = m_settings->allValues();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused a setting from the page: ") +
                                                          QRegularExpression::escape(reason)));
    // executeActions takes one argument that is itself a list. The QJsonValue around the inner
    // array keeps it a single argument instead of letting it become the argument list.
    m_page->call(QStringLiteral("input"), QStringLiteral("executeActions"), {QJsonValue(QJsonArray{action})});
    QCOMPARE(readAll(m_profile->settingsPath()), before);
    QCOMPARE(m_settings->allValues(), all);
  }

  void pageSettingCommandsStoreWhatThePageMay()
  {
    wireCommands();
    // Three commands in one call, all within the limits. Each must be judged on its own and still
    // count as coming from the page.
    m_page->call(QStringLiteral("input"), QStringLiteral("executeActions"),
                 {QJsonValue(QJsonArray{"host:set_setting main.alwaysOnTop true", "host:cycle_setting video.aspect",
                                        "host:set_setting main.forceFSScreen \"HDMI-2\""})});
    const QJsonObject main = fileSection(m_profile->settingsPath(), QStringLiteral("main"));
    QCOMPARE(main.value(QLatin1String("alwaysOnTop")), QJsonValue(true));
    QCOMPARE(main.value(QLatin1String("forceFSScreen")), QJsonValue("HDMI-2"));
    // One step from the value of a fresh profile leads to "zoom", which shows that cycling moves
    // through the described choices.
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("video")).value(QLatin1String("aspect")),
             QJsonValue("zoom"));
  }

  void nativeSettingCommandsKeepTheirReach()
  {
    wireCommands();
    // Run directly on the input component and not through the page's channel, so the page's limits
    // don't apply, even though the input object is published there too.
    InputComponent::instance()->runAction(QStringLiteral("host:set_setting main.undescribedKey {\"nested\":[1]}"));
    // The value was parsed as JSON: the file holds an object with a list, not the text of the
    // command.
    QCOMPARE(fileSection(m_profile->settingsPath(), QStringLiteral("main")).value(QLatin1String("undescribedKey")),
             QJsonValue(QJsonObject{{"nested", QJsonArray{1}}}));
  }

  // The command handlers are called directly and without wireCommands(), so no page is involved.
  // Protected keys are refused even so, and reported as critical messages instead of the page's
  // warnings. Native code that has to change such a key uses storeValue(), as
  // nativeCodeStillStores() does.
  void commandsLeaveProtectedKeysAlone()
  {
    const QByteArray before = readAll(m_profile->settingsPath());
    QTest::ignoreMessage(QtCriticalMsg,
                         "Setting \"path.startupurl_desktop\" can only be changed by the program itself");
    QTest::ignoreMessage(QtCriticalMsg, "Setting \"main.ignoreSSLErrors\" can only be changed by the program itself");
    m_settings->setSettingCommand(QStringLiteral("path.startupurl_desktop \"https://b.example/\""));
    m_settings->cycleSettingCommand(QStringLiteral("main.ignoreSSLErrors"));
    QCOMPARE(readAll(m_profile->settingsPath()), before);
  }
};

// Runs with a core application and no display; init() and cleanup() surround each test function
// and each of its data rows.
QTEST_GUILESS_MAIN(TestPageSettings)
#include "tst_pagesettings.moc"
