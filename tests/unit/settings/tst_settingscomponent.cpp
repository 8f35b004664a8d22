/*
 * Runs a settings component on a new temporary profile for each test and calls it as the page and
 * native code would. A change can show in four places, and the tests check them against each
 * other: the value returned, the section's own signal, the component's signals for the page, and
 * the JSON on disk. Described settings go to the settings file, while state and sections made by
 * the page go to the storage file. Several tests delete a file first, so that its return or
 * absence proves whether a write took place.
 */
#include <QMetaMethod>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include "SettingsFixture.h"
#include "base/common/Misc.h"

class TestSettingsComponent : public QObject
{
  Q_OBJECT

private:
  QString settingsPath() const { return m_profile->settingsPath(); }
  QString storagePath() const { return m_profile->storagePath(); }

  std::unique_ptr<TempProfile> m_profile;
  std::unique_ptr<TestSettings> m_settings;

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
    // If this or the profile fails, QtTest skips the test function, so the tests use m_settings
    // without checking it.
    m_settings = std::make_unique<TestSettings>();
    QVERIFY(m_settings->initialize());
  }

  void cleanup()
  {
    // The component goes first, while the directory with its files still exists.
    m_settings.reset();
    m_profile.reset();
  }

  void pageInterface()
  {
    // The page sees these names over the web channel, in this order.
    const QMetaObject* meta = m_settings->metaObject();
    QStringList names;
    // Starting at methodOffset() leaves out what is inherited. The list is compared whole, so a
    // method that is added, renamed, moved or given other parameter types fails here and has to be
    // changed on the page's side as well.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
      names << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(names, (QStringList{"groupUpdate(QString,QVariant)",
                                 "sectionValueUpdate(QString,QVariantMap)",
                                 "windowsTrayIconChanged()",
                                 "cycleSettingCommand(QString)",
                                 "setSettingCommand(QString)",
                                 "setValue(QString,QString,QVariant)",
                                 "setValues(QVariantMap)",
                                 "value(QString,QString)",
                                 "orderedSections()",
                                 "allValues(QString)",
                                 "allValues()",
                                 "removeValue(QString)",
                                 "resetToDefaultAll()",
                                 "resetToDefault(QString)",
                                 "settingDescriptions()",
                                 "getWebClientUrl(bool)",
                                 "getExtensionPath()",
                                 "getClientName()",
                                 "ignoreSSLErrors()",
                                 "autodetectCertBundle()",
                                 "detectCertBundlePath()",
                                 "allowBrowserZoom()"}));
    // The page gets one property. It cannot be written from there, and the notify signal is how a
    // reader learns of a change.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 1);
    const QMetaProperty tray = meta->property(meta->propertyOffset());
    QCOMPARE(tray.name(), "windowsTrayIcon");
    QVERIFY(!tray.isWritable());
    QCOMPARE(tray.notifySignal().name(), QByteArray("windowsTrayIconChanged"));
    QCOMPARE(QByteArray(m_settings->name()), QByteArray("settings"));
    QVERIFY(m_settings->exportToWebChannel());
  }

  void setValueStoresAnnouncesAndWrites()
  {
    SettingsSection* main = m_settings->findSection(QStringLiteral("main"));
    // A change is announced twice: by the section to native listeners and by the component to the
    // page. The two are counted apart because resets use just the first.
    QSignalSpy local(main, &SettingsSection::valuesUpdated);
    QSignalSpy page(m_settings.get(), &SettingsComponent::sectionValueUpdate);

    m_settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QCOMPARE(local.count(), 1);
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(0).toString(), QStringLiteral("main"));
    // The map for the page holds the changed key alone, not the whole section.
    QCOMPARE(page.at(0).at(1).toMap(), (QVariantMap{{QStringLiteral("alwaysOnTop"), true}}));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")), QJsonValue(true));

    // The same value again changes nothing but still rewrites the file.
    QVERIFY(QFile::remove(settingsPath()));
    // With the file deleted, its return shows that it was written; equal content could not show
    // that.
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    QCOMPARE(local.count(), 1);
    QCOMPARE(page.count(), 1);
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")), QJsonValue(true));

    // So does the refused key.
    QVERIFY(QFile::remove(settingsPath()));
    // "index" is not taken into "main": the file comes back without it.
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("index"), 3);
    QVERIFY(QFile::exists(settingsPath()));
    QVERIFY(!fileSection(settingsPath(), QStringLiteral("main")).contains(QLatin1String("index")));
  }

  void storageSectionChangesGoToTheStorageFile()
  {
    // The two files are written separately: a change in "state" must leave the settings file the
    // same byte for byte.
    const QByteArray settingsBefore = readAll(settingsPath());
    m_settings->setValue(QStringLiteral("state"), QStringLiteral("geometry"), QStringLiteral("g1"));
    QCOMPARE(fileSection(storagePath(), QStringLiteral("state")).value(QLatin1String("geometry")),
             QJsonValue(QStringLiteral("g1")));
    QCOMPARE(readAll(settingsPath()), settingsBefore);
  }

  void unknownSection()
  {
    // Both files are removed, so a write by any of the calls below would bring one back and fail
    // the checks at the end.
    QVERIFY(QFile::remove(settingsPath()));
    QVERIFY(QFile::remove(storagePath()));
    QTest::ignoreMessage(QtCriticalMsg, "Section \"nosuch\" is unknown");
    m_settings->setValue(QStringLiteral("nosuch"), QStringLiteral("k"), 1);
    QTest::ignoreMessage(QtCriticalMsg, "Section \"nosuch\" is unknown");
    QVERIFY(!m_settings->value(QStringLiteral("nosuch"), QStringLiteral("k")).isValid());
    QTest::ignoreMessage(QtCriticalMsg, "Section \"nosuch\" is unknown");
    m_settings->replacePossibleValues(QStringLiteral("nosuch"), QStringLiteral("k"), {});
    m_settings->resetToDefault(QStringLiteral("nosuch"));
    QVERIFY(!QFile::exists(settingsPath()));
    QVERIFY(!QFile::exists(storagePath()));
    QVERIFY(!m_settings->findSection(QStringLiteral("nosuch")));
  }

  void setValuesOnNewSectionCreatesStorageSection()
  {
    // A map for a name that has no section creates one. It is hidden and goes to the storage file,
    // so data kept by the page does not mix with the described settings.
    m_settings->setValues(
      {{QStringLiteral("key"), QStringLiteral("webclientdata")},
       {QStringLiteral("value"), QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), "x"}}}});
    SettingsSection* section = m_settings->findSection(QStringLiteral("webclientdata"));
    QVERIFY(section);
    QVERIFY(section->isHidden());
    QVERIFY(section->isStorage());
    QCOMPARE(section->platforms(), quint8(63));
    QCOMPARE(section->order(), -1);
    QCOMPARE(fileSection(storagePath(), QStringLiteral("webclientdata")).toVariantMap(),
             (QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), "x"}}));
    QVERIFY(
      !readObject(settingsPath()).value(QLatin1String("sections")).toObject().contains(QLatin1String("webclientdata")));

    // Loaded again at the next start.
    TestSettings next;
    QVERIFY(next.initialize());
    QVERIFY(next.findSection(QStringLiteral("webclientdata")));
    QCOMPARE(next.value(QStringLiteral("webclientdata"), QStringLiteral("b")), QVariant("x"));

    // A null value resets the section, which removes its dynamic keys.
    m_settings->setValues(
      {{QStringLiteral("key"), QStringLiteral("webclientdata")}, {QStringLiteral("value"), QVariant()}});
    QCOMPARE(fileSection(storagePath(), QStringLiteral("webclientdata")).size(), 0);
  }

  void setValuesOnDescribedSection()
  {
    // Moves one value off its default first, so that leaving it out of the map below has a visible
    // effect.
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    QSignalSpy page(m_settings.get(), &SettingsComponent::sectionValueUpdate);
    m_settings->setValues({{QStringLiteral("key"), QStringLiteral("main")},
                           {QStringLiteral("value"), QVariantMap{{QStringLiteral("fullscreen"), true}}}});
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), QVariant(true));
    // A key left out of the map goes back to its default. A caller that wants to change one value
    // this way must send the others along.
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(false));
    // Both changes, the one sent and the one that fell back, arrive in a single signal.
    QCOMPARE(page.count(), 1);
    QCOMPARE(page.at(0).at(1).toMap(),
             (QVariantMap{{QStringLiteral("fullscreen"), true}, {QStringLiteral("alwaysOnTop"), false}}));
    const QJsonObject main = fileSection(settingsPath(), QStringLiteral("main"));
    QCOMPARE(main.value(QLatin1String("fullscreen")), QJsonValue(true));
    QCOMPARE(main.value(QLatin1String("alwaysOnTop")), QJsonValue(false));
    // The section is written in full, with all 24 values, not just the two that changed.
    QCOMPARE(main.size(), 24);
  }

  void setValuesRefusesOtherValues()
  {
    // The full map is kept for comparison, so a change in another section would be noticed too.
    const QVariantMap before = m_settings->allValues().toMap();
    QTest::ignoreMessage(QtWarningMsg, "the values sent was not a map, string or empty value. it will be ignored");
    m_settings->setValues({{QStringLiteral("key"), QStringLiteral("main")}, {QStringLiteral("value"), 5}});
    QCOMPARE(m_settings->allValues().toMap(), before);

    // A text goes to the "webclient" section, which this description lacks.
    QTest::ignoreMessage(QtCriticalMsg, "Section \"webclient\" is unknown");
    m_settings->setValues({{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("value"), "text"}});
    QCOMPARE(m_settings->allValues().toMap(), before);
  }

  void webclientSection()
  {
    // Once the page made the section, single keys go there.
    m_settings->setValues({{QStringLiteral("key"), QStringLiteral("webclient")},
                           {QStringLiteral("value"), QVariantMap{{QStringLiteral("x"), "1"}}}});
    // "theme" is a key here, not a section: a text value is stored under that name inside
    // "webclient". The map sent before is needed because a single text does not create the
    // section.
    m_settings->setValues({{QStringLiteral("key"), QStringLiteral("theme")}, {QStringLiteral("value"), "dark"}});
    // allValues() also takes such a key: a name that is no section is looked up in "webclient" and
    // gives the single value instead of a map.
    QCOMPARE(m_settings->allValues(QStringLiteral("theme")), QVariant("dark"));
    QCOMPARE(fileSection(storagePath(), QStringLiteral("webclient")).value(QLatin1String("theme")), QJsonValue("dark"));
    // Removes this one key and leaves its neighbour "x". Given the name of a section, the same
    // call resets that whole section, as resets() shows.
    m_settings->removeValue(QStringLiteral("theme"));
    QVERIFY(!fileSection(storagePath(), QStringLiteral("webclient")).contains(QLatin1String("theme")));
    QCOMPARE(fileSection(storagePath(), QStringLiteral("webclient")).value(QLatin1String("x")), QJsonValue("1"));
  }

  void removeValueWithoutWebclient()
  {
    // The file must stay away: a removal that finds no "webclient" section reports it and writes
    // nothing.
    QVERIFY(QFile::remove(storagePath()));
    QTest::ignoreMessage(QtCriticalMsg, "Section \"webclient\" is unknown");
    m_settings->removeValue(QStringLiteral("theme"));
    QVERIFY(!QFile::exists(storagePath()));
  }

  void allValuesAndOrder()
  {
    const QVariantMap all = m_settings->allValues().toMap();
    // A QVariantMap keeps its keys sorted, so this holds only while sectionNames() is sorted as
    // well.
    QCOMPARE(all.keys(), m_settings->sectionNames());
    QVERIFY(all.contains(QStringLiteral("state")));
    QCOMPARE(all.value(QStringLiteral("system")).toMap().value(QStringLiteral("systemname")),
             QVariant("MarlowenDesktop"));
    QCOMPARE(m_settings->allValues(QStringLiteral("video")).toMap().size(), 23);
    QTest::ignoreMessage(QtCriticalMsg, "Section \"webclient\" is unknown");
    // The name is neither a section nor, without "webclient", a key, so the answer is an invalid
    // variant along with the critical line.
    QVERIFY(!m_settings->allValues(QStringLiteral("nokey")).isValid());

    // The entries come sorted by key, not by number: "audio" with 2 stands before "main" with 1,
    // so a reader that needs the display order must sort by "order". "state" and "system" are left
    // out, though allValues() returns both.
    QVariantList expected;
    for (const auto& [key, order] : {std::pair{"audio", 2}, {"main", 1}, {"other", 6}, {"subtitles", 4}, {"video", 3}})
      expected << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)}, {QStringLiteral("order"), order}};
    QCOMPARE(m_settings->orderedSections().toList(), expected);
  }

  void resets()
  {
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("enableWindowsTrayIcon"), true);
    m_settings->setValue(QStringLiteral("video"), QStringLiteral("cache"), 500);
    // The spies are made after the two changes above, so they count the resets alone.
    QSignalSpy page(m_settings.get(), &SettingsComponent::sectionValueUpdate);
    QSignalSpy tray(m_settings.get(), &SettingsComponent::windowsTrayIconChanged);
    QSignalSpy mainLocal(m_settings->findSection(QStringLiteral("main")), &SettingsSection::valuesUpdated);

    // Resets announce themselves to native listeners only.
    m_settings->resetToDefault(QStringLiteral("main"));
    QCOMPARE(mainLocal.count(), 1);
    QCOMPARE(page.count(), 0);
    QCOMPARE(tray.count(), 0);
    // The value did change from true to false, yet no tray signal came. Code that depends on the
    // tray setting cannot rely on that signal after a reset.
    QVERIFY(!m_settings->windowsTrayIcon());
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("enableWindowsTrayIcon")),
             QJsonValue(false));

    // "video" names a section, so this resets all of it, and "cache" goes from 500 back to 75.
    m_settings->removeValue(QStringLiteral("video"));
    QCOMPARE(m_settings->value(QStringLiteral("video"), QStringLiteral("cache")), QVariant(75));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("video")).value(QLatin1String("cache")).toInt(), 75);

    m_settings->setValue(QStringLiteral("audio"), QStringLiteral("devicetype"), "hdmi");
    m_settings->setValue(QStringLiteral("state"), QStringLiteral("geometry"), "g");
    // Covers both files: "audio" returns to its default in the settings file and "state" in the
    // storage file.
    m_settings->resetToDefaultAll();
    QCOMPARE(m_settings->value(QStringLiteral("audio"), QStringLiteral("devicetype")), QVariant("basic"));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("audio")).value(QLatin1String("devicetype")),
             QJsonValue("basic"));
    QCOMPARE(fileSection(storagePath(), QStringLiteral("state")).value(QLatin1String("geometry")), QJsonValue(""));
  }

  void trayIcon()
  {
    QSignalSpy tray(m_settings.get(), &SettingsComponent::windowsTrayIconChanged);
    // Another key of the same section must not raise the tray signal, so listening to changes of
    // "main" as a whole would be too broad.
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    QCOMPARE(tray.count(), 0);
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("enableWindowsTrayIcon"), true);
    QCOMPARE(tray.count(), 1);
    // Read by name through the meta-object, the way a web channel or QML reads it.
    QVERIFY(m_settings->property("windowsTrayIcon").toBool());
  }

  void serviceAnswers()
  {
    // Registered for the first call; the line begins with this text and goes on with the address,
    // hence the pattern.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Using web-client URL: ")));
    const QUrl bundled(m_settings->getWebClientUrl(true));
    QVERIFY(bundled.isLocalFile());
    QCOMPARE(bundled.toLocalFile(),
             QDir(AppPaths::webClientDir(QStringLiteral("extension"))).filePath(QStringLiteral("find-webclient.html")));
    // With no startup address stored, both arguments give the bundled page.
    QCOMPARE(m_settings->getWebClientUrl(false), bundled.toString());

    // A stored address takes the place of the bundled page. It is stored natively, as the
    // extension path is further down.
    m_settings->storeValue(QStringLiteral("path"), QStringLiteral("startupurl_desktop"), "http://127.0.0.1:8321/web/");
    QCOMPARE(m_settings->getWebClientUrl(true), QStringLiteral("http://127.0.0.1:8321/web/"));

    QCOMPARE(m_settings->getExtensionPath(), AppPaths::webClientDir(QStringLiteral("extension")));
    m_settings->storeValue(QStringLiteral("path"), QStringLiteral("startupurl_extension"), "/opt/ext/");
    QCOMPARE(m_settings->getExtensionPath(), QStringLiteral("/opt/ext/"));

    // While "systemname" holds its default "MarlowenDesktop", the computer's name is given
    // instead. The comparison is exact, so "marlowendesktop" in small letters counts as the user's
    // own name and is returned as it is.
    QCOMPARE(m_settings->getClientName(), Misc::computerName());
    m_settings->setValue(QStringLiteral("system"), QStringLiteral("systemname"), "Den");
    QCOMPARE(m_settings->getClientName(), QStringLiteral("Den"));
    m_settings->setValue(QStringLiteral("system"), QStringLiteral("systemname"), "marlowendesktop");
    QCOMPARE(m_settings->getClientName(), QStringLiteral("marlowendesktop"));

    // Answers on a new profile: detection is on, no bundle path is found, and zoom is allowed
    // until the setting turns it off.
    QVERIFY(m_settings->autodetectCertBundle());
    QVERIFY(m_settings->detectCertBundlePath().isEmpty());
    QVERIFY(m_settings->allowBrowserZoom());
    m_settings->setValue(QStringLiteral("main"), QStringLiteral("allowBrowserZoom"), false);
    QVERIFY(!m_settings->allowBrowserZoom());
  }

  // Either source is enough for a yes: the stored setting or the command-line word.
  void ignoreSSLErrors()
  {
    QVERIFY(!m_settings->ignoreSSLErrors());
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors"), true);
    QVERIFY(m_settings->ignoreSSLErrors());
    // Put back to false so that the next yes can come from the word alone.
    m_settings->storeValue(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors"), false);
    m_settings->applyCommandLineWords({QStringLiteral("ignore-certificate-errors")});
    QVERIFY(m_settings->ignoreSSLErrors());
    // The switch is for this run only.
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("ignoreSSLErrors")),
             QJsonValue(false));
  }

  // Fullscreen and layout are separate pairs of words, and the last word of each pair wins:
  // "fullscreen", "windowed", "tv", "desktop" ends with false and "desktop". Case counts, so "TV"
  // is passed over like an unknown name.
  void commandLineWords_data()
  {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("fullscreen");
    QTest::addColumn<QString>("layout");
    QTest::newRow("none") << QStringList() << false << "desktop";
    QTest::newRow("tv and fullscreen") << QStringList{"tv", "fullscreen"} << true << "tv";
    QTest::newRow("later word wins") << QStringList{"fullscreen", "windowed", "tv", "desktop"} << false << "desktop";
    QTest::newRow("other names ignored") << QStringList{"config-dir", "TV", "Fullscreen"} << false << "desktop";
  }

  void commandLineWords()
  {
    QFETCH(QStringList, words);
    QFETCH(bool, fullscreen);
    QFETCH(QString, layout);
    m_settings->applyCommandLineWords(words);
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), QVariant(fullscreen));
    QCOMPARE(m_settings->value(QStringLiteral("main"), QStringLiteral("layout")), QVariant(layout));
    // The words are saved like ordinary changes, so they are also in force at the next start
    // without being given again.
    const QJsonObject main = fileSection(settingsPath(), QStringLiteral("main"));
    QCOMPARE(main.value(QLatin1String("fullscreen")), QJsonValue(fullscreen));
    QCOMPARE(main.value(QLatin1String("layout")), QJsonValue(layout));
  }

  // Replacing the choices of a setting sends the page the group's description again through
  // groupUpdate, so a list known only at run time, such as audio devices, reaches it.
  void replacePossibleValues()
  {
    QSignalSpy group(m_settings.get(), &SettingsComponent::groupUpdate);
    const QVariantList devices{QVariantMap{{QStringLiteral("value"), "auto"}, {QStringLiteral("title"), "Auto"}},
                               QVariantMap{{QStringLiteral("value"), "wasapi/x"}, {QStringLiteral("title"), "X"}}};
    m_settings->replacePossibleValues(QStringLiteral("audio"), QStringLiteral("device"), devices);
    QCOMPARE(group.count(), 1);
    QCOMPARE(group.at(0).at(0).toString(), QStringLiteral("audio"));
    QCOMPARE(m_settings->findSection(QStringLiteral("audio"))->possibleValues(QStringLiteral("device")), devices);
    // Starts as false, so the test fails when "device" is absent from the group as well as when
    // its options differ.
    bool found = false;
    for (const QVariant& entry : group.at(0).at(1).toMap().value(QStringLiteral("settings")).toList())
    {
      if (entry.toMap().value(QStringLiteral("key")) == QStringLiteral("device"))
        found = entry.toMap().value(QStringLiteral("options")).toList() == devices;
    }
    QVERIFY(found);
  }

  void descriptionsPassThroughJson()
  {
    const QVariantList sections = m_settings->settingDescriptions();
    QCOMPARE(sections.size(), 5);
    // "video" is at index 2, where its order number 3 puts it after "main" and "audio"; in the
    // list from orderedSections() it comes last.
    const QVariantList video = sections.at(2).toMap().value(QStringLiteral("settings")).toList();
    QStringList keys;
    for (const QVariant& v : video)
      keys << v.toMap().value(QStringLiteral("key")).toString();
    QCOMPARE(keys.first(), QStringLiteral("refreshrate.auto_switch"));
    QVERIFY(!keys.contains(QStringLiteral("debug.force_vo")));
    QVERIFY(!keys.contains(QStringLiteral("audio_delay.normal")));
    // There are 16 entries here against the 23 values that allValues() gives for "video", so the
    // page's form cannot be taken as the full list of keys.
    QCOMPARE(keys.size(), 16);
  }
};

// No window is needed, so the tests run with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestSettingsComponent)
#include "tst_settingscomponent.moc"
