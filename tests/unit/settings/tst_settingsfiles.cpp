/*
 * Runs the settings against real files in a temporary profile and checks what is written, what a
 * restart loads, and where rejected files and backups end up. The executable has two roles: main
 * hands a command line with a --child- mode to runChild, which changes settings as a second
 * process, and otherwise runs the tests. The process tests start the program again through
 * QProcess with the arguments from childArgs and then inspect the files it left. Other tests
 * usually write file contents first, announce the messages they expect, and only then call
 * start(), since loading is what produces those messages.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include "SettingsFixture.h"
#include "settings/SettingsFiles.h"
#include "support/LogCapture.h"

namespace
{
// In alphabetical order, because it is compared with QJsonObject::keys(), which returns sorted
// names. A new section has to be put in its sorted place.
const QStringList settingsFileSections{"albumart", "appleremote", "audio",     "cec",    "main",
                                       "other",    "path",        "subtitles", "system", "video"};

// The child side of the process tests: argv is mode, data dir, cache dir, profile id.
int runChild(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Points this process at the parent's temporary folders. This comes before the profile is
  // activated and anything is loaded, so that the child works on the parent's files.
  AppPaths::setDataDirOverride(args.at(2));
  AppPaths::setCacheDirOverride(args.at(3));
  ProfileManager::instance()->setActiveProfile(Profile(args.at(4)));

  TestSettings settings;
  // The exit code tells the parent what happened: 2 when the settings did not load, 3 for an
  // unknown mode, 0 when all values were set.
  if (!settings.initialize())
    return 2;

  if (args.at(1) == QLatin1String("--child-set"))
  {
    // The first two values belong to the settings file, the state and pagedata ones to the storage
    // file, so the parent can check both layouts after one run.
    settings.setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    settings.setValue(QStringLiteral("video"), QStringLiteral("cache"), 500);
    settings.setValue(QStringLiteral("state"), QStringLiteral("geometry"), QStringLiteral("saved-geometry"));
    settings.setValues({{QStringLiteral("key"), QStringLiteral("pagedata")},
                        {QStringLiteral("value"), QVariantMap{{QStringLiteral("list"), QVariantList{1, "two"}}}}});
    return 0;
  }

  if (args.at(1) == QLatin1String("--child-writer"))
  {
    // Rewrites a large settings file for ever; the parent kills it at some point of a write.
    const QByteArray filler(1 << 20, 'x');
    for (int i = 0;; ++i)
    {
      // The counter makes each text differ from the last, so every round is a real change. The
      // length is 524288 plus 0 to 6 times 65536, at most 917504, which stays below the filler's
      // 1048576. Sizes therefore vary between writes, and each text ends in x, which the parent
      // checks.
      const QString text = QString::number(i) + QLatin1Char(':') +
                           QString::fromLatin1(filler.left(1 << 19 | (i % 7) << 16));
      settings.setValue(QStringLiteral("main"), QStringLiteral("forceFSScreen"), text);
      // Sent once the first write is done, so the parent never kills the child before that. The
      // flush is needed because output to a pipe is buffered and the loop never ends to empty it.
      if (i == 0)
      {
        fputs("ready\n", stdout);
        fflush(stdout);
      }
    }
  }
  // Reached only with an unknown mode, because the writer loop above has no exit.
  return 3;
}
}

// Each test has a profile of its own, made in init() and dropped in cleanup(). The child processes
// share it by being given its folders and id.
class TestSettingsFiles : public QObject
{
  Q_OBJECT

private:
  QString settingsPath() const { return m_profile->settingsPath(); }
  QString storagePath() const { return m_profile->storagePath(); }
  QString profileId() const { return ProfileManager::instance()->activeProfile().id(); }

  // The order must match runChild: with the program's name at index 0, the mode is argument 1, the
  // data folder 2, the cache folder 3 and the profile id 4. That makes five in all, the count main
  // looks for.
  QStringList childArgs(const QString& mode) const
  {
    return {mode, m_profile->rootPath() + QStringLiteral("/data"), m_profile->rootPath() + QStringLiteral("/cache"),
            profileId()};
  }

  std::unique_ptr<TestSettings> start() { return startSettings(); }

  std::unique_ptr<TempProfile> m_profile;

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
  }
  void cleanup() { m_profile.reset(); }

  void firstStartWritesDefaults()
  {
    QVERIFY(!QFile::exists(settingsPath()));
    // Missing files are normal on a first start, so not a single warning may appear.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    auto settings = start();
    QVERIFY(settings);

    const QByteArray settingsText = readAll(settingsPath());
    const QJsonObject root = QJsonDocument::fromJson(settingsText).object();
    QCOMPARE(root.value(QLatin1String("version")).toInt(), 7);
    QCOMPARE(root.value(QLatin1String("sections")).toObject().keys(), settingsFileSections);
    // Indented, every value present with its JSON type.
    QVERIFY(settingsText.contains("\n    \"sections\": {\n") || settingsText.contains("\n    \"sections\": {\r\n"));
    const QJsonObject main = fileSection(settingsPath(), QStringLiteral("main"));
    // Nothing has been set, yet all the section's settings are in the file with their defaults.
    // The number has to follow when a setting is added to main or removed from it.
    QCOMPARE(main.size(), 24);
    QCOMPARE(main.value(QLatin1String("allowBrowserZoom")), QJsonValue(true));
    QCOMPARE(main.value(QLatin1String("logLevel")), QJsonValue("debug"));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("video")).value(QLatin1String("cache")), QJsonValue(75));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("system")).value(QLatin1String("systemname")),
             QJsonValue("MarlowenDesktop"));

    // Compared as a whole: storage is a single line without spaces, and here it holds just the
    // state section.
    const QByteArray storageText = readAll(storagePath());
    QCOMPARE(storageText, QByteArray("{\"sections\":{\"state\":{\"geometry\":\"\"}},\"version\":7}"));
  }

  void roundTripInAFreshProcess()
  {
    // The returned object is destroyed at once. It leaves both files with their defaults, and no
    // settings object in this process can write over what the child stores.
    start();
    QProcess child;
    // Starts this same executable, which main turns into the child because of the mode argument.
    child.start(QCoreApplication::applicationFilePath(), childArgs(QStringLiteral("--child-set")));
    QVERIFY(child.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // What the other process stored is in the files in their layouts...
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")), QJsonValue(true));
    // Reads straight from the file, so it shows the child's value before any settings are loaded
    // in this process.
    QCOMPARE(SettingsComponent::readConfigValue(QStringLiteral("video"), QStringLiteral("cache")).toInt(), 500);
    QVERIFY(!readAll(storagePath()).contains('\n'));

    // ...and comes back at the next start.
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QCOMPARE(settings->value(QStringLiteral("video"), QStringLiteral("cache")).toInt(), 500);
    QCOMPARE(settings->value(QStringLiteral("state"), QStringLiteral("geometry")), QVariant("saved-geometry"));
    // A list of a number and a text has to come back with both types intact.
    QCOMPARE(settings->value(QStringLiteral("pagedata"), QStringLiteral("list")), QVariant(QVariantList{1, "two"}));
    QVERIFY(settings->findSection(QStringLiteral("pagedata"))->isStorage());
    // Values equal to their defaults load as unset, so a later default would apply.
    QVERIFY(
      !settings->findSection(QStringLiteral("main"))->entry(QStringLiteral("fullscreen"))->storedValue().isValid());
  }

  void valueInMemoryIsNotWritten()
  {
    {
      auto settings = start();
      QVERIFY(settings);
      // Changes what value() returns without touching the stored value. The two must be kept
      // apart, or the next save of the section would put a passing value into the file.
      settings->findSection(QStringLiteral("main"))->setValueInMemory(QStringLiteral("fullscreen"), true);
      QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), QVariant(true));
      // A later write of the same section, for another key.
      settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
      const QJsonObject main = fileSection(settingsPath(), QStringLiteral("main"));
      QCOMPARE(main.value(QLatin1String("alwaysOnTop")), QJsonValue(true));
      // The save for alwaysOnTop writes the whole section, fullscreen included, and has to use the
      // stored false rather than the true shown in memory.
      QCOMPARE(main.value(QLatin1String("fullscreen")), QJsonValue(false));
      QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), QVariant(true));
    }
    {
      auto settings = start();
      QVERIFY(settings);
      QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("fullscreen")), QVariant(false));
      // The command-line word stores it, whatever memory showed.
      settings->findSection(QStringLiteral("main"))->setValueInMemory(QStringLiteral("fullscreen"), true);
      // Memory already shows true while the file says false. A comparison with the shown value
      // would find nothing to change and skip the write.
      settings->applyCommandLineWords({QStringLiteral("fullscreen")});
      QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("fullscreen")),
               QJsonValue(true));
    }
  }

  void foreignVersionMovesToBroken()
  {
    // Creates both files and drops the object, so nothing from this first start writes to them
    // afterwards.
    start().reset();
    QVERIFY(writeAll(storagePath(), "{\"sections\":{\"state\":{\"geometry\":\"kept\"}},\"version\":7}"));
    const QByteArray old = "{\"sections\": {\"main\": {\"alwaysOnTop\": true}}, \"version\": 6}";
    QVERIFY(writeAll(settingsPath(), old));
    // An earlier ".broken" file must give way to the newly rejected one, unlike the ".old"
    // backups, which are never replaced.
    QVERIFY(writeAll(settingsPath() + ".broken", "an older broken file"));

    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Config version is 6 but 7 expected. Moving old config to \"%1\"")
                                      .arg(settingsPath() + ".broken")));
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(readAll(settingsPath() + ".broken"), old);
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")),
             QJsonValue(false));
    QCOMPARE(readObject(settingsPath()).value(QLatin1String("version")).toInt(), 7);
    // The two files are judged separately: rejecting the settings file leaves the storage file,
    // with its matching version, in use.
    QCOMPARE(settings->value(QStringLiteral("state"), QStringLiteral("geometry")), QVariant("kept"));
  }

  void unreadableFileIsKept_data()
  {
    QTest::addColumn<bool>("storage");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("settings file cut short") << false << QByteArray("{\"sections\": {\"main\": {\"alwaysOn");
    // A comment after a value makes the file unreadable, while the comment line ahead of the JSON
    // in storedContentRules is accepted.
    QTest::newRow("settings file with a trailing comment")
      << false << QByteArray("{\"version\": 7, // mine\n\"sections\": {}}");
    QTest::newRow("settings file holding an array") << false << QByteArray("[1, 2]");
    QTest::newRow("storage file cut short") << true << QByteArray("{\"sections\":{\"state\":");
  }

  void unreadableFileIsKept()
  {
    QFETCH(bool, storage);
    QFETCH(QByteArray, content);
    const QString path = storage ? storagePath() : settingsPath();
    QVERIFY(writeAll(path, content));

    // Two errors are expected in this order of events: one on why the file can't be used, matched
    // loosely because its wording depends on the cause, and one on where the file goes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Could not (open|use) ")));
    QTest::ignoreMessage(
      QtCriticalMsg,
      qPrintable(
        QStringLiteral("Config file \"%1\" could not be read. Moving it to \"%2\"").arg(path, path + ".broken")));
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(readAll(path + ".broken"), content);
    QCOMPARE(readObject(path).value(QLatin1String("version")).toInt(), 7);
  }

  void storedContentRules()
  {
    // Mixes the cases of one load: a changed value, one equal to its default, a key that is
    // dropped, a key without a description, a number written as 150.0, and a section that has no
    // place in this file.
    QVERIFY(writeAll(settingsPath(), R"(// a note of the user's
      {"sections": {
        "main": {"alwaysOnTop": true, "fullscreen": false, "index": 5, "myKey": [1, {"a": "b"}]},
        "video": {"cache": 150.0},
        "stranger": {"x": 1}
      }, "version": 7})"));
    QVERIFY(
      writeAll(storagePath(), R"({"sections": {"stranger": {"x": 1}, "state": {"geometry": "g"}}, "version": 7})"));

    // The same section name is refused in the settings file but accepted from the storage file,
    // which is where the x checked below comes from.
    QTest::ignoreMessage(QtCriticalMsg,
                         "Trying to load section: \"stranger\" from config file, but we don't want that.");
    auto settings = start();
    QVERIFY(settings);
    SettingsSection* main = settings->findSection(QStringLiteral("main"));
    QCOMPARE(main->value(QStringLiteral("alwaysOnTop")), QVariant(true));
    // The file says false, which is also the default, so the entry counts as unset.
    QVERIFY(!main->entry(QStringLiteral("fullscreen"))->storedValue().isValid());
    QVERIFY(!main->contains(QStringLiteral("index")));
    // A key without a description is kept as a dynamic one and survives the next write, whereas
    // index is dropped while loading.
    QVERIFY(!main->entry(QStringLiteral("myKey"))->hasDescription());
    QCOMPARE(settings->value(QStringLiteral("video"), QStringLiteral("cache")).toInt(), 150);
    QCOMPARE(settings->value(QStringLiteral("stranger"), QStringLiteral("x")).toInt(), 1);
    QVERIFY(settings->findSection(QStringLiteral("stranger"))->isStorage());

    // Loading writes nothing; the next write drops the stranger and the comment, keeps the dynamic key.
    QVERIFY(readAll(settingsPath()).startsWith("// a note"));
    settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), false);
    const QJsonObject sections = readObject(settingsPath()).value(QLatin1String("sections")).toObject();
    QCOMPARE(sections.keys(), settingsFileSections);
    QCOMPARE(sections.value(QLatin1String("main")).toObject().value(QLatin1String("myKey")),
             QJsonValue(QJsonArray{1, QJsonObject{{"a", "b"}}}));
    QVERIFY(!sections.value(QLatin1String("main")).toObject().contains(QLatin1String("index")));
    // Storage is saved by an explicit call, since only a value of the settings file was changed
    // above.
    settings->saveStorage();
    QCOMPARE(fileSection(storagePath(), QStringLiteral("stranger")).value(QLatin1String("x")).toInt(), 1);
  }

  void invalidValueIsWrittenAsNull()
  {
    // The only default of k is meant for osx, so on other platforms k has no valid value. It must
    // still appear in the file, as null.
    const QString description = m_profile->rootPath() + QStringLiteral("/description.json");
    QVERIFY(writeAll(description, R"([{"section": "__meta__", "version": 7},
      {"section": "s", "values": [{"value": "k", "default": [{"value": 1, "platforms": "osx"}]}]}])"));
    TestSettings settings;
    // readDescription and loadFiles are called one by one in place of start(), so that the test's
    // own description is used. It has to be read before the files are loaded.
    QVERIFY(settings.readDescription(description));
    settings.loadFiles();
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("s")).value(QLatin1String("k")), QJsonValue(QJsonValue::Null));
  }

  void readConfigValue()
  {
    // Without a file the result is invalid and not the default true, so callers must supply a
    // default themselves.
    QVERIFY(!SettingsComponent::readConfigValue(QStringLiteral("main"), QStringLiteral("allowBrowserZoom")).isValid());
    QVERIFY(writeAll(settingsPath(), R"({"sections": {"main": {"allowBrowserZoom": false, "n": 2}}, "version": 3})"));
    // The version plays no part here.
    QCOMPARE(SettingsComponent::readConfigValue(QStringLiteral("main"), QStringLiteral("allowBrowserZoom")),
             QVariant(false));
    QCOMPARE(SettingsComponent::readConfigValue(QStringLiteral("main"), QStringLiteral("n")).toInt(), 2);
    // A missing key and a missing section both give an invalid value, even where a default such as
    // the cache's 75 exists.
    QVERIFY(!SettingsComponent::readConfigValue(QStringLiteral("main"), QStringLiteral("none")).isValid());
    QVERIFY(!SettingsComponent::readConfigValue(QStringLiteral("video"), QStringLiteral("cache")).isValid());
  }

  // A reset never replaces an earlier backup: after a reset whose next start fails again, the earlier
  // backup is the only copy of the user's settings.
  void backupConfigFile_data()
  {
    QTest::addColumn<int>("earlier");
    QTest::addColumn<QString>("target");
    // The first backup has no number and the next ones count from 1. With two earlier backups,
    // ".old" and ".old.1" are taken, so the new one becomes ".old.2".
    QTest::newRow("first backup") << 0 << ".old";
    QTest::newRow("one earlier backup") << 1 << ".old.1";
    QTest::newRow("two earlier backups") << 2 << ".old.2";
  }

  void backupConfigFile()
  {
    QFETCH(int, earlier);
    QFETCH(QString, target);
    // No settings file has been written yet, so there is nothing to back up and the call reports
    // false.
    QVERIFY(!SettingsComponent::backupConfigFile());

    {
      auto settings = start();
      // The block ends the settings object before the backup, so it can't write the file again
      // afterwards.
      settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
      settings->setValue(QStringLiteral("state"), QStringLiteral("geometry"), "g");
    }
    const QByteArray saved = readAll(settingsPath());
    QStringList backups;
    for (int i = 0; i < earlier; ++i)
    {
      backups << settingsPath() + (i == 0 ? QStringLiteral(".old") : QStringLiteral(".old.%1").arg(i));
      QVERIFY(writeAll(backups.last(), "earlier backup " + QByteArray::number(i)));
    }
    QVERIFY(SettingsComponent::backupConfigFile());
    // The file is moved and not copied, which is what makes the next start fall back to the
    // defaults.
    QVERIFY(!QFile::exists(settingsPath()));
    QCOMPARE(readAll(settingsPath() + target), saved);
    for (int i = 0; i < earlier; ++i)
      QCOMPARE(readAll(backups.at(i)), "earlier backup " + QByteArray::number(i));

    auto settings = start();
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(false));
    // Only the settings file is reset. Storage stays where it was, so the geometry is still there.
    QCOMPARE(settings->value(QStringLiteral("state"), QStringLiteral("geometry")), QVariant("g"));
    QVERIFY(QFile::exists(settingsPath()));
  }

  void backupRefusedWhenEveryNameIsTaken()
  {
    start().reset();
    const QByteArray saved = readAll(settingsPath());
    QVERIFY(writeAll(settingsPath() + ".old", "0"));
    // Runs up to and including the limit, because ".old" comes on top of the numbered names. The
    // message below has its count of 100 written out, so it must be adapted if the limit changes.
    for (int i = 1; i <= SettingsFiles::maxConfigBackups; ++i)
      QVERIFY(writeAll(settingsPath() + QStringLiteral(".old.%1").arg(i), QByteArray::number(i)));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^Not resetting .* there are already 100 backups")));
    QVERIFY(!SettingsComponent::backupConfigFile());
    // A refused backup must leave the current settings in place, or the reset would lose them
    // without a copy.
    QCOMPARE(readAll(settingsPath()), saved);
    QCOMPARE(readAll(settingsPath() + ".old.99"), QByteArray("99"));
  }

  // What interrupted saves leave (the file's name, a dot, six letters) goes at start; copies the user
  // may need and unrelated names stay; the shared profiles file's temporaries only once they are old.
  void leftoverSavesAreRemoved()
  {
    start().reset();
    const QString data = m_profile->rootPath() + QStringLiteral("/data");
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    const QStringList gone{folder + "/marlowen-desktop.conf.AbcDef", folder + "/storage.json.qWErty",
                           folder + "/profile.json.ZZzzZZ", data + "/profiles.json.oldOne"};
    // These names come close to the pattern. "broken" has six letters itself and needs an
    // exception, "abc12x" contains digits, "abcdefg" has seven letters, and other.json is not a
    // file of the settings. "recent" fits completely and stays only because it has just been
    // written.
    const QStringList kept{folder + "/marlowen-desktop.conf.broken",
                           folder + "/marlowen-desktop.conf.old",
                           folder + "/marlowen-desktop.conf.old.1",
                           folder + "/storage.json.abc12x",
                           folder + "/storage.json.abcdefg",
                           folder + "/other.json.AbcDef",
                           data + "/profiles.json.recent"};
    for (const QString& path : gone + kept)
      QVERIFY(writeAll(path, "x"));
    QFile old(data + "/profiles.json.oldOne");
    QVERIFY(old.open(QIODevice::ReadWrite));
    // Sets the file back by an hour. This has to follow the loop that writes the files, as writing
    // would make it recent again.
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();

    LogCapture capture;
    SettingsComponent::tidyProfileFiles();
    for (const QString& path : gone)
      QVERIFY2(!QFile::exists(path), qPrintable(path));
    for (const QString& path : kept)
      QVERIFY2(QFile::exists(path), qPrintable(path));
    // One line covers both folders: three files from the profile's folder and one from the shared
    // data folder make four.
    QCOMPARE(capture.lines(QtInfoMsg),
             QStringList{QStringLiteral("Removed 4 temporary files left by interrupted saves in \"%1\"")
                           .arg(ProfileManager::instance()->activeProfile().dataPath())});

    // Nothing left: nothing said.
    capture.clear();
    SettingsComponent::tidyProfileFiles();
    QCOMPARE(capture.lines(QtInfoMsg), QStringList());
  }

  void failedWriteKeepsTheOldFile()
  {
    auto settings = start();
    // A folder where the file should be makes the save file fail to open.
    QVERIFY(QFile::remove(settingsPath()));
    // The file is removed first, because a folder can't be created under a name that a file holds.
    QVERIFY(QDir().mkpath(settingsPath()));
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Could not open \"%1\" for writing").arg(settingsPath())));
    settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);
    // The change still applies in memory although it could not be saved, and the folder in the way
    // is left alone.
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QVERIFY(QFileInfo(settingsPath()).isDir());
  }

  void killedWriterNeverLeavesATruncatedFile()
  {
    start().reset();
    int killedMidRun = 0;
    // Twelve kills after random waits of 5 to 59 milliseconds hit the writer at different points
    // of a save. All rounds use the same profile, so each child starts from the file that the
    // previous kill left.
    for (int round = 0; round < 12; ++round)
    {
      QProcess child;
      child.start(QCoreApplication::applicationFilePath(), childArgs(QStringLiteral("--child-writer")));
      QVERIFY(child.waitForStarted(10000));
      // Waits for the child's "ready", which means one complete write has taken place before the
      // kill.
      QVERIFY(child.waitForReadyRead(30000));
      QTest::qSleep(QRandomGenerator::global()->bounded(5, 60));
      child.kill();
      QVERIFY(child.waitForFinished(10000));
      // A killed process is reported as a crash, while a normal exit would mean that the child had
      // stopped by itself and the round proved nothing. That is why the total must be 12 at the
      // end.
      if (child.exitStatus() == QProcess::CrashExit)
        ++killedMidRun;

      // A file cut off anywhere does not parse and gives a null document, so a successful parse
      // already rules out most partial writes.
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(readAll(settingsPath()), &error);
      QVERIFY2(!doc.isNull(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error.errorString())));
      QCOMPARE(doc.object().value(QLatin1String("version")).toInt(), 7);
      const QString stored = doc.object()
                               .value(QLatin1String("sections"))
                               .toObject()
                               .value(QLatin1String("main"))
                               .toObject()
                               .value(QLatin1String("forceFSScreen"))
                               .toString();
      // An empty text is the untouched default; otherwise the value must run through to its final
      // x. Only the first 20 characters are printed on failure, since the whole text is over half
      // a million long.
      QVERIFY2(stored.isEmpty() || stored.endsWith(QLatin1Char('x')), qPrintable(stored.left(20)));
    }
    QCOMPARE(killedMidRun, 12);

    // Whatever temporary files the kills left are gone after the next start's tidying.
    SettingsComponent::tidyProfileFiles();
    // The kills may have left temporary files, which no child cleans up itself. Hidden files are
    // listed too, so only the three real files may remain.
    const QStringList left = QDir(QFileInfo(settingsPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, (QStringList{"marlowen-desktop.conf", "profile.json", "storage.json"}));
  }
};

int main(int argc, char** argv)
{
  // Decided before anything of Qt is set up, because runChild creates its own QCoreApplication and
  // a process may hold only one. The count of five is the program's name plus the four arguments
  // from childArgs, so ordinary Qt Test options still reach qExec.
  if (argc == 5 && QByteArray(argv[1]).startsWith("--child-"))
    return runChild(argc, argv);

  QCoreApplication app(argc, argv);
  TestSettingsFiles test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfiles.moc"
