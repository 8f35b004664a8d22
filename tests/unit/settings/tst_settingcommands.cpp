// The host commands "set_setting" and "cycle_setting": what they store, write and announce, what they
// refuse and with which line, and how they are registered with the input component.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "SettingsFixture.h"
#include "input/InputComponent.h"
#include "components/system/SystemComponent.h"

namespace
{
// The sink keeps a reference to this object, so it must be declared before the component that uses
// it and outlive it.
struct Announced
{
  QStringList messages;
};

// A component whose commands announce into a list instead of the system component.
std::unique_ptr<TestSettings> startAnnouncing(Announced& announced)
{
  // A failed start is handed on as null, and no sink is set then.
  auto settings = startSettings();
  if (settings)
    settings->setCommandMessageSink([&announced](const QString& setting, const QString& value) {
      // The setting arrives without its section: "main.alwaysOnTop true" is recorded as
      // "alwaysOnTop=true".
      announced.messages << setting + QLatin1Char('=') + value;
    });
  return settings;
}

// Child side: argv is the mode, data dir, cache dir, profile id and the command's argument.
int runChild(int argc, char** argv)
{
  // main() enters here only with six arguments, so indexes 2 to 5 exist. The directories and the
  // profile are set before the component is made, so that it opens the files of the parent's
  // temporary profile.
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  AppPaths::setDataDirOverride(args.at(2));
  AppPaths::setCacheDirOverride(args.at(3));
  ProfileManager::instance()->setActiveProfile(Profile(args.at(4)));
  TestSettings settings;
  // Code 2 tells the parent that the start failed; a refused command still ends with 0, since the
  // command returns no result.
  if (!settings.initialize())
    return 2;
  settings.setSettingCommand(args.at(5));
  return 0;
}
}

// init() makes just the profile. Each test starts its own component, because some need a sink,
// some start two in a row, and some leave the work to a child process.
class TestSettingCommands : public QObject
{
  Q_OBJECT

private:
  QString settingsPath() const { return m_profile->settingsPath(); }
  // Reads the file, not the component, so it proves the write. The key is one literal name, dots
  // included: "refreshrate.auto_switch" is a single entry of "video".
  QJsonValue stored(const QString& section, const QString& key) const
  {
    return fileSection(settingsPath(), section).value(key);
  }

  std::unique_ptr<TempProfile> m_profile;

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
  }
  void cleanup() { m_profile.reset(); }

  // The name ends at the first space and its section at the first dot, so
  // "video.refreshrate.auto_switch true" gives section "video", key "refreshrate.auto_switch" and
  // value true. Text needs double quotes, which are gone from the stored and the announced value.
  void setSettingStoresWritesAndAnnounces_data()
  {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("announced");
    QTest::newRow("bool") << "main.alwaysOnTop true"
                          << "main"
                          << "alwaysOnTop" << QJsonValue(true) << "alwaysOnTop=true";
    QTest::newRow("dotted key") << "video.refreshrate.auto_switch true"
                                << "video"
                                << "refreshrate.auto_switch" << QJsonValue(true) << "refreshrate.auto_switch=true";
    QTest::newRow("quoted text") << "main.logLevel \"info\""
                                 << "main"
                                 << "logLevel" << QJsonValue("info") << "logLevel=info";
    // Both blanks inside the quotes survive, so the value is not split or trimmed at spaces.
    QTest::newRow("text with spaces") << "main.forceFSScreen \"HDMI 1  two\""
                                      << "main"
                                      << "forceFSScreen" << QJsonValue("HDMI 1  two") << "forceFSScreen=HDMI 1  two";
    QTest::newRow("number") << "video.cache 150"
                            << "video"
                            << "cache" << QJsonValue(150) << "cache=150";
  }

  void setSettingStoresWritesAndAnnounces()
  {
    QFETCH(QString, args);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, announced);
    Announced messages;
    auto settings = startAnnouncing(messages);
    // Created after the start, so it counts just the signals the command causes.
    QSignalSpy changes(settings.get(), &SettingsComponent::sectionValueUpdate);

    settings->setSettingCommand(args);
    QCOMPARE(stored(section, key), value);
    QCOMPARE(settings->value(section, key), value.toVariant());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(messages.messages, QStringList{announced});
  }

  // The two commands read names differently: set takes all that follows the first dot as the key,
  // while cycle accepts one dot only and refuses "audio.passthrough.ac3". The expected texts are
  // matched exactly, quotes included.
  void refusals_data()
  {
    QTest::addColumn<bool>("cycle");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("set: no space") << false << "main.alwaysOnTop"
                                   << "No value provided to settings set command.";
    QTest::newRow("set: nothing after the dot") << false << "main. 1"
                                                << "Setting must be in the form section.name but got: \"main.\"";
    QTest::newRow("set: no dot") << false << "alwaysOnTop true"
                                 << "Setting must be in the form section.name but got: \"alwaysOnTop\"";
    QTest::newRow("set: unknown section") << false << "nosuch.key 1"
                                          << "Section \"nosuch\" is unknown";
    QTest::newRow("set: bare word") << false << "main.logLevel info"
                                    << "Invalid settings value: \"info\" (if it's a string, make sure to quote it)";
    // Everything after the first space is one value, so "true false" is refused as a whole; the
    // first word is not stored.
    QTest::newRow("set: two values")
      << false << "main.alwaysOnTop true false"
      << "Invalid settings value: \"true false\" (if it's a string, make sure to quote it)";
    QTest::newRow("cycle: dotted key") << true << "audio.passthrough.ac3"
                                       << "Setting must be in the form section.name but got: \"audio.passthrough.ac3\"";
    QTest::newRow("cycle: no dot") << true << "alwaysOnTop"
                                   << "Setting must be in the form section.name but got: \"alwaysOnTop\"";
    QTest::newRow("cycle: unknown section") << true << "nosuch.key"
                                            << "Section \"nosuch\" is unknown";
    QTest::newRow("cycle: text without choices") << true << "main.forceFSScreen"
                                                 << "Setting \"main.forceFSScreen\" is unknown or is not cycleable.";
  }

  // Each refusal is one critical line and leaves the settings, the file and the page's copy alone.
  void refusals()
  {
    QFETCH(bool, cycle);
    QFETCH(QString, args);
    QFETCH(QString, message);
    Announced messages;
    auto settings = startAnnouncing(messages);
    const QByteArray before = readAll(settingsPath());
    QSignalSpy changes(settings.get(), &SettingsComponent::sectionValueUpdate);

    // No refusal in the table may come with a warning, so every warning fails the test. The
    // expected line is critical, which this does not catch.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    if (cycle)
      settings->cycleSettingCommand(args);
    else
      settings->setSettingCommand(args);
    QCOMPARE(readAll(settingsPath()), before);
    QCOMPARE(changes.size(), 0);
    QCOMPARE(messages.messages, QStringList());
  }

  void setSettingPrintsTheValueText_data()
  {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QByteArray>("out");
    // Printed for a value that is then refused, too; not for a refusal that comes before parsing.
    QTest::newRow("refused bare word") << "main.logLevel info" << QByteArray("val: 'info'\n");
    // The first space separates name and value and the second belongs to the value, so ' true' is
    // printed with its blank. setSettingStoresAfterPrinting() shows that it still parses.
    QTest::newRow("leading blank") << "main.alwaysOnTop  true" << QByteArray("val: ' true'\n");
    QTest::newRow("no value") << "main.alwaysOnTop" << QByteArray();
    // The text may come from the page: one line, terminal controls escaped, credentials masked, bounded.
    QTest::newRow("line breaks and controls")
      << QStringLiteral("main.forceFSScreen \"a\nval: 'forged'\x1b[2J\u009b\u202e\"")
      << QByteArray("val: '\"a\\nval: 'forged'\\x1b[2J\\u009b\\u202e\"'\n");
    // The mask runs to the end of the text and takes the closing double quote with it: 16
    // characters of key and the quote give 17 x.
    QTest::newRow("credential") << "main.forceFSScreen \"http://h/?api_key=0123456789abcdef\""
                                << QByteArray("val: '\"http://h/?api_key=xxxxxxxxxxxxxxxxx'\n");
    // The value is 10002 characters long with its two quotes. The opening quote and 4095 letters
    // make the 4096 that are printed, which leaves 5906 for the cut note.
    QTest::newRow("long text") << QStringLiteral("main.forceFSScreen \"") + QString(10000, QLatin1Char('y')) + "\""
                               << QByteArray("val: '\"") + QByteArray(4095, 'y') + " [cut: 5906 more characters]'\n";
  }

  // The text goes to standard output, so the command runs in a second process of this same
  // program, whose output can be read apart from the test log.
  void setSettingPrintsTheValueText()
  {
    QFETCH(QString, args);
    QFETCH(QByteArray, out);
    // The returned component is dropped at once, so the parent holds none on this profile while
    // the child works with the files.
    startSettings();
    const QString profile = ProfileManager::instance()->activeProfile().id();
    // The order must match the indexes in runChild(): the mode is 1, data directory 2, cache
    // directory 3, profile id 4, and the command's argument, added below, is 5.
    const QStringList base{QStringLiteral("--child"), m_profile->rootPath() + QStringLiteral("/data"),
                           m_profile->rootPath() + QStringLiteral("/cache"), profile};
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), base + QStringList{args});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The whole output is compared, so anything else the child printed there would fail the row.
    QCOMPARE(child.readAllStandardOutput(), out);
  }

  // The value has a leading blank, as in the table above. Here the parent reads the file once the
  // child has ended, to show that printing the text does not replace storing it.
  void setSettingStoresAfterPrinting()
  {
    startSettings();
    const QString profile = ProfileManager::instance()->activeProfile().id();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), m_profile->rootPath() + QStringLiteral("/data"),
                 m_profile->rootPath() + QStringLiteral("/cache"), profile, QStringLiteral("main.alwaysOnTop  true")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(stored(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QJsonValue(true));
  }

  // Cycling takes the choice after the current one, goes from the last to the first, and starts at
  // the first when the current value is not among them: "sideways" becomes "custom". The
  // announcement carries the choice's title, so "custom" is shown as "Default".
  void cycleSetting_data()
  {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QVariant>("start");
    QTest::addColumn<QJsonValue>("result");
    QTest::addColumn<QString>("announced");
    QTest::newRow("next choice") << "video.aspect" << QVariant("normal") << QJsonValue("zoom") << "aspect=Zoom";
    QTest::newRow("wraps") << "video.aspect" << QVariant("noscaling") << QJsonValue("custom") << "aspect=Default";
    QTest::newRow("not a choice") << "video.aspect" << QVariant("sideways") << QJsonValue("custom") << "aspect=Default";
    // The start is a floating-point 150.0 and still matches the choice 150, so the next one is
    // 500. Without a match by value it would fall back to the first choice.
    QTest::newRow("numbers by value") << "video.cache" << QVariant(150.0) << QJsonValue(500)
                                      << "cache=Very Large (500 MB)";
    QTest::newRow("hidden entry") << "main.logLevel" << QVariant("error") << QJsonValue("fatal") << "logLevel=fatal";
    // A bool has two states to cycle through, announced as "Enabled" and "Disabled", whereas the
    // set command announces "true".
    QTest::newRow("bool on") << "main.alwaysOnTop" << QVariant(false) << QJsonValue(true) << "alwaysOnTop=Enabled";
    QTest::newRow("bool off") << "main.alwaysOnTop" << QVariant(true) << QJsonValue(false) << "alwaysOnTop=Disabled";
  }

  void cycleSetting()
  {
    QFETCH(QString, args);
    QFETCH(QVariant, start);
    QFETCH(QJsonValue, result);
    QFETCH(QString, announced);
    Announced messages;
    auto settings = startAnnouncing(messages);
    // Splits at the first dot: field 0 is the section, and all fields from 1 on are the key.
    const QString section = args.section(QLatin1Char('.'), 0, 0);
    const QString key = args.section(QLatin1Char('.'), 1);
    // Stored natively: a value outside the choices is what an older file may hold, not what a page may write.
    settings->storeValue(section, key, start);

    settings->cycleSettingCommand(args);
    QCOMPARE(stored(section, key), result);
    QCOMPARE(messages.messages, QStringList{announced});
  }

  // Stands apart from refusals() because the lookup of the default logs a warning before the
  // critical line, and refusals() fails on warnings.
  void cycleUnknownKey()
  {
    Announced messages;
    auto settings = startAnnouncing(messages);
    QTest::ignoreMessage(QtWarningMsg,
                         "Looking for defaultValue: \"nosuch\" in section: \"main\" but it can't be found");
    QTest::ignoreMessage(QtCriticalMsg, "Setting \"main.nosuch\" is unknown or is not cycleable.");
    settings->cycleSettingCommand(QStringLiteral("main.nosuch"));
    QCOMPARE(messages.messages, QStringList());
  }

  // The real wiring: registered in postInitialize, run as "host:" actions through the input component,
  // announced on the system component's settingsMessage.
  void commandsThroughTheInputAndSystemComponents()
  {
    // The singletons are used here, since the input component and the system component's signal
    // are reached through their own instances.
    SettingsComponent* settings = SettingsComponent::instance();
    QVERIFY(settings->initialize());
    QVERIFY(SystemComponent::instance()->initialize());
    QStringList registered;
    // Has to be set before postInitialize(), which is where the commands are registered. It notes
    // each name and passes the registration on, so the actions below really arrive.
    settings->setHostCommandRegistrar([&registered](const QString& command, QObject* receiver, const char* slot) {
      registered << command;
      InputComponent::instance()->addHostCommand(command, receiver, slot);
    });
    settings->postInitialize();
    // The order is checked too: cycle_setting is registered first.
    QCOMPARE(registered, (QStringList{"cycle_setting", "set_setting"}));

    QSignalSpy announced(SystemComponent::instance(), &SystemComponent::settingsMessage);
    // After "host:" comes the registered command, then a space, then the text that the command
    // receives as its argument.
    InputComponent::instance()->runAction(QStringLiteral("host:set_setting main.alwaysOnTop true"));
    InputComponent::instance()->runAction(QStringLiteral("host:cycle_setting video.aspect"));
    QCOMPARE(stored(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QJsonValue(true));
    QCOMPARE(stored(QStringLiteral("video"), QStringLiteral("aspect")), QJsonValue("zoom"));
    QCOMPARE(announced.size(), 2);
    // Set reports the value as text, cycle the title of the new choice: "zoom" is stored, but
    // "Zoom" is announced.
    QCOMPARE(announced.at(0), (QVariantList{"alwaysOnTop", "true"}));
    QCOMPARE(announced.at(1), (QVariantList{"aspect", "Zoom"}));
  }

  // Words are matched by exact case, so "Fullscreen" changes nothing, and names that are not known
  // are passed over. Of two words for the same setting, the later one counts.
  void commandLineWords_data()
  {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QJsonValue>("fullscreen");
    QTest::addColumn<QJsonValue>("layout");
    QTest::addColumn<bool>("ignoreCertificates");
    QTest::newRow("tv and fullscreen") << QStringList{"tv", "fullscreen"} << QJsonValue(true) << QJsonValue("tv")
                                       << false;
    QTest::newRow("later word wins") << QStringList{"fullscreen", "windowed", "tv", "desktop"} << QJsonValue(false)
                                     << QJsonValue("desktop") << false;
    QTest::newRow("certificate switch") << QStringList{"ignore-certificate-errors", "Fullscreen", "log-level"}
                                        << QJsonValue(false) << QJsonValue("desktop") << true;
  }

  void commandLineWords()
  {
    QFETCH(QStringList, words);
    QFETCH(QJsonValue, fullscreen);
    QFETCH(QJsonValue, layout);
    QFETCH(bool, ignoreCertificates);
    {
      // The inner scope ends the first component before the second one starts on the same files,
      // so the values checked below come from disk.
      auto settings = startSettings();
      settings->applyCommandLineWords(words);
      QCOMPARE(settings->ignoreSSLErrors(), ignoreCertificates);
      // The file still says false while the running component answers true, so the switch is held
      // in memory alone.
      QCOMPARE(stored(QStringLiteral("main"), QStringLiteral("ignoreSSLErrors")), QJsonValue(false));
    }
    // What the words set stays for the next start; the certificate switch does not.
    auto settings = startSettings();
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), fullscreen.toVariant());
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("layout")), layout.toVariant());
    QVERIFY(!settings->ignoreSSLErrors());
  }
};

// Written by hand instead of using a QTEST macro, because the program also starts itself as the
// child and must then run one command, not the tests.
int main(int argc, char** argv)
{
  // Both the count and the mode word must fit, so ordinary QtTest options go on to qExec().
  if (argc == 6 && qstrcmp(argv[1], "--child") == 0)
    return runChild(argc, argv);
  QCoreApplication app(argc, argv);
  TestSettingCommands test;
  // The QTEST main macros do this themselves; a hand-written main() has to give QtTest the source
  // path that it uses to find test data.
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_settingcommands.moc"
