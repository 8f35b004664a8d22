// The settings files when things go wrong or grow large: a full disk, foreign versions, very many keys,
// and the bytes written matching Qt's own layout whatever the sections hold.
#include <QtTest>

#include "SettingsFixture.h"
#include "settings/SettingsFiles.h"
#include "support/TmpfsMount.h"

// Each test gets a new temporary profile, so it may write damaged files first and then call
// start() to see how loading treats them. Most checks look at both sides, the value in memory and
// the bytes on disk, because a failed save or a rejected file can make the two differ.
class TestSettingsFileFaults : public QObject
{
  Q_OBJECT

private:
  QString settingsPath() const { return m_profile->settingsPath(); }
  QString storagePath() const { return m_profile->storagePath(); }

  std::unique_ptr<TestSettings> start() { return startSettings(); }

  // Exists only between init() and cleanup(). The path helpers above dereference it, so they can't
  // be called from a _data function, which Qt Test runs before init().
  std::unique_ptr<TempProfile> m_profile;

private Q_SLOTS:
  void init()
  {
    m_profile = std::make_unique<TempProfile>();
    QVERIFY(m_profile->isValid());
  }
  // Qt Test calls this after a failed or skipped test too, so one test's profile never reaches the
  // next.
  void cleanup() { m_profile.reset(); }

  void fullDiskKeepsTheFileAndTheValues()
  {
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    // Mounted before start(), so that both files are created on the small file system. Declared
    // outside the inner block, it also outlives the first settings object and stays in place for
    // the restart at the end.
    TmpfsMount disk(folder, 128);
    if (!disk.isMounted())
      QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + disk.reason()));

    const QString server = QStringLiteral("https://media.example:8920");
    {
      auto settings = start();
      QVERIFY(settings);
      settings->storeValue(QStringLiteral("main"), QStringLiteral("userWebClient"), server);
      settings->setValue(QStringLiteral("video"), QStringLiteral("cache"), 500);
      // Taken while there is still room. The check that it contains the server shows that the
      // earlier changes had reached the disk, so the later comparison is not between two empty
      // texts.
      const QByteArray before = readAll(settingsPath());
      QVERIFY(before.contains(server.toUtf8()));

      const QString filler = disk.fill();
      QVERIFY(!filler.isEmpty());
      // A message announced here that never arrives fails the test, so both the error and the note
      // that the old file is kept are required. The warning is matched by its start only, because
      // the reason after the colon comes from the system.
      QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Could not write \"%1\"").arg(settingsPath())));
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The previous \".*\" is kept: ")));
      settings->setValue(QStringLiteral("main"), QStringLiteral("alwaysOnTop"), true);

      // The old file is whole, no temporary file is left, and the change lives on in memory.
      QCOMPARE(readAll(settingsPath()), before);
      // Hidden files are listed as well, or a leftover temporary name with a leading dot would go
      // unseen. entryList sorts by name, so the order is fixed.
      const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
      QCOMPARE(left, (QStringList{"filler", "marlowen-desktop.conf", "storage.json"}));
      QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));

      // With room again, the next change writes the earlier one too.
      QVERIFY(QFile::remove(filler));
      // Only the cache changes here. alwaysOnTop is not set again, so finding it true after the
      // restart shows that this save carried the change whose own save had failed.
      settings->setValue(QStringLiteral("video"), QStringLiteral("cache"), 150);
    }

    // The first settings object ended with the block above, so these values can only come from the
    // file.
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("userWebClient")).toString(), server);
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QCOMPARE(settings->value(QStringLiteral("video"), QStringLiteral("cache")).toInt(), 150);
    QVERIFY(!QFile::exists(settingsPath() + ".broken"));
  }

  // The rows hold bare file names, since the profile's folder does not exist yet when they are
  // built. The test puts the folder in front of them later.
  void discardedContentIsKept_data()
  {
    QTest::addColumn<bool>("storage");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QString settings = QStringLiteral("marlowen-desktop.conf");
    // One arg() call with two texts fills both places of %1 as well as %2.
    const QString noVersion = QStringLiteral(
      "Config file \"%1\" has no usable version (%2 where 7 is expected). Moving old config to \"%1.broken\"");
    // The text "7" is refused although the number 7 would match. The message shows it with its
    // quotes, so it can be told from the number.
    QTest::newRow("version as text") << false
                                     << QByteArray(R"({"sections": {"main": {"alwaysOnTop": true}}, "version": "7"})")
                                     << noVersion.arg(settings, "\"7\"");
    // Cutting off the fraction would turn 7.5 into the expected 7, so the version has to be
    // checked as a whole number.
    QTest::newRow("fractional version") << false
                                        << QByteArray(
                                             R"({"sections": {"main": {"alwaysOnTop": true}}, "version": 7.5})")
                                        << noVersion.arg(settings, "7.5");
    QTest::newRow("no version") << false << QByteArray(R"({"sections": {"main": {"alwaysOnTop": true}}})")
                                << noVersion.arg(settings, "missing");
    // Zero counts as unusable, like a missing version, whereas the 6 in the next row is a proper
    // version and gets a message of its own.
    QTest::newRow("version 0") << false << QByteArray(R"({"sections": {"main": {"alwaysOnTop": true}}, "version": 0})")
                               << noVersion.arg(settings, "0");
    QTest::newRow("older version")
      << false << QByteArray(R"({"sections": {"main": {"alwaysOnTop": true}}, "version": 6})")
      << QStringLiteral("Config version is 6 but 7 expected. Moving old config to \"%1.broken\"").arg(settings);
    const QString noSections = QStringLiteral(
      "Config file \"%1\" holds %2 where its sections belong. Moving old config to \"%1.broken\"");
    QTest::newRow("sections as text") << false << QByteArray(R"({"sections": "main", "version": 7})")
                                      << noSections.arg(settings, "\"main\"");
    // The content has spaces after its colons and the message has none: the value is shown as
    // compact JSON, not as the file's own text.
    QTest::newRow("sections as a list") << false
                                        << QByteArray(
                                             R"({"sections": [{"main": {"alwaysOnTop": true}}], "version": 7})")
                                        << noSections.arg(settings, R"([{"main":{"alwaysOnTop":true}}])");
    QTest::newRow("storage sections as a list")
      << true << QByteArray(R"({"sections":[],"version":7})") << noSections.arg(QStringLiteral("storage.json"), "[]");
    QTest::newRow("storage without version") << true << QByteArray(R"({"sections":{"state":{"geometry":"g"}}})")
                                             << noVersion.arg(QStringLiteral("storage.json"), "missing");
  }

  void discardedContentIsKept()
  {
    QFETCH(bool, storage);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = storage ? storagePath() : settingsPath();
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    QVERIFY(writeAll(path, content));

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Puts the folder after the opening quote of each file name, so both the file and its
    // ".broken" copy become full paths. The quote in the search text keeps other words of the
    // message untouched. The copy is needed because replace() changes the string it is called on.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QString(message)
                                                     .replace(QStringLiteral("\"marlowen"), "\"" + folder + "marlowen")
                                                     .replace(QStringLiteral("\"storage"), "\"" + folder + "storage")));
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(readAll(path + ".broken"), content);
    QCOMPARE(readObject(path).value(QLatin1String("version")), QJsonValue(7));
    // Most settings rows store true here, so the default false shows that nothing was taken over
    // from a rejected file.
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(false));
  }

  // A value of the wrong type in a readable file: the default applies with one warning, the rest of
  // the file is used, and the file's text is kept once as ".broken" (the next write leaves the value out).
  void wrongTypedValuesFallBack_data()
  {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("warnings");
    // %3 is left open on purpose: arg() with two texts fills %1 and %2, and the test puts in the
    // path once the profile exists.
    const QString wrong = QStringLiteral("Setting %1 in \"%3\" holds %2, not a value of the type of its default; "
                                         "the default applies (the file's text is kept as \"%3.broken\")");
    const QString notObject = QStringLiteral("Section %1 in \"%3\" holds %2, not an object; its defaults apply "
                                             "(the file's text is kept as \"%3.broken\")");
    QTest::newRow("text for a bool")
      << QByteArray(R"({"sections": {"main": {"alwaysOnTop": "yes", "layout": "tv"}}, "version": 7})")
      << QStringList{wrong.arg("main.alwaysOnTop", "\"yes\"")};
    // The number 1 is not accepted for a bool. Each wrong value has its own warning, but both name
    // the same copy.
    QTest::newRow("two wrong values, one copy")
      << QByteArray(
           R"({"sections": {"main": {"alwaysOnTop": 1, "layout": "tv"}, "video": {"cache": "big"}}, "version": 7})")
      << QStringList{wrong.arg("main.alwaysOnTop", "1"), wrong.arg("video.cache", "\"big\"")};
    QTest::newRow("section not an object")
      << QByteArray(R"({"sections": {"main": {"layout": "tv"}, "video": "fast"}, "version": 7})")
      << QStringList{notObject.arg("video", "\"fast\"")};
  }

  void wrongTypedValuesFallBack()
  {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, warnings);
    QVERIFY(writeAll(settingsPath(), content));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    // Announced warnings are taken out before failOnWarning sees them, so the test fails on a
    // missing warning as well as on an extra one.
    for (const QString& warning : std::as_const(warnings))
      QTest::ignoreMessage(QtWarningMsg, qPrintable(QString(warning).replace(QStringLiteral("%3"), settingsPath())));
    auto settings = start();
    QVERIFY(settings);
    QCOMPARE(readAll(settingsPath() + ".broken"), content);
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(false));
    // In each row layout is valid and has to survive, while the cache is missing, wrong or inside
    // a rejected section and so reads as its default 75.
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("layout")), QVariant("tv"));
    QCOMPARE(settings->value(QStringLiteral("video"), QStringLiteral("cache")).toInt(), 75);

    // Changing another key of the section writes the file anew: the rejected alwaysOnTop now
    // appears as its default false, and layout is written back unchanged.
    settings->setValue(QStringLiteral("main"), QStringLiteral("fullscreen"), true);
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("alwaysOnTop")),
             QJsonValue(false));
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("layout")), QJsonValue("tv"));
  }

  void matchingVersionLoadsWithoutCopy()
  {
    // JSON has a single number type, so 7.0 is the whole number 7 and passes, unlike the 7.5
    // refused above.
    QVERIFY(writeAll(settingsPath(), R"({"sections": {"main": {"alwaysOnTop": true}}, "version": 7.0})"));
    auto settings = start();
    QCOMPARE(settings->value(QStringLiteral("main"), QStringLiteral("alwaysOnTop")), QVariant(true));
    QVERIFY(!QFile::exists(settingsPath() + ".broken"));
  }

  void manyKeysLoad()
  {
    const int keys = 200000;
    // Written as text: a QJsonObject built one key at a time takes quadratic time, minutes under the sanitizers.
    QByteArray text = R"({"sections":{"pagedata":{)";
    // The first key goes without a comma, which gives "k0":0,"k1":1 and so on up to k199999.
    for (int i = 0; i < keys; ++i)
      text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    text += R"(},"state":{}},"version":7})";
    QVERIFY(writeAll(storagePath(), text));

    auto settings = start();
    QVERIFY(settings);
    SettingsSection* section = settings->findSection(QStringLiteral("pagedata"));
    QVERIFY(section);
    QCOMPARE(section->allValues().size(), keys);
    QCOMPARE(settings->value(QStringLiteral("pagedata"), QStringLiteral("k199999")).toInt(), 199999);

    // A change writes the whole section back.
    settings->setValue(QStringLiteral("pagedata"), QStringLiteral("k7"), QStringLiteral("seven"));
    // k7 was already there with the value 7, so the count must stay at 200000: the change replaces
    // a value and loses none of the others.
    const QJsonObject written = fileSection(storagePath(), QStringLiteral("pagedata"));
    QCOMPARE(written.size(), keys);
    QCOMPARE(written.value(QLatin1String("k7")), QJsonValue("seven"));
  }

  // The files are put together from each section's own text; they must stay exactly what Qt writes
  // for the whole document, across changes, for any names and values.
  void writtenBytesAreQtsLayout()
  {
    auto settings = start();
    QVERIFY(settings);
    // Builds the document that the file should equal from the values in memory and lets Qt write
    // it, indented for the settings file and compact for storage. It reads the settings on each
    // call, so it can be used again after every change.
    const auto expected = [&](bool storage) {
      QVariantMap sections;
      for (const QString& name : settings->sectionNames())
      {
        if (settings->findSection(name)->isStorage() == storage)
          sections.insert(name, settings->findSection(name)->allValues());
      }
      const QJsonObject root{{QStringLiteral("sections"), QJsonObject::fromVariantMap(sections)},
                             {QStringLiteral("version"), 7}};
      return QJsonDocument(root).toJson(storage ? QJsonDocument::Compact : QJsonDocument::Indented);
    };

    QCOMPARE(readAll(settingsPath()), expected(false));
    QCOMPARE(readAll(storagePath()), expected(true));

    // Newline, tab, quote and backslash must be escaped, while the two letters outside ASCII are
    // written as plain UTF-8.
    settings->setValue(QStringLiteral("other"), QStringLiteral("other_conf"),
                       QStringLiteral("a\nb\t\"c\"\\ \u00e9\u4e2d"));
    // main goes to the indented file, so this covers how deeper levels and empty lists and objects
    // are laid out there. The invalid QVariant becomes null.
    settings->setValue(
      QStringLiteral("main"), QStringLiteral("nested"),
      QVariantMap{{"list", QVariantList{1, 2.5, QVariantMap{}, QVariantList{}}}, {"none", QVariant()}});
    // setValues takes the section's name under "key" and its values under "value". Here the name
    // and a key inside it need escaping too, not just the values.
    settings->setValues({{QStringLiteral("key"), QStringLiteral("\u00fcber \"quoted\"")},
                         {QStringLiteral("value"), QVariantMap{{"line\nbreak", "x"}}}});
    settings->setValues({{QStringLiteral("key"), QStringLiteral("emptied")}, {QStringLiteral("value"), QVariantMap{}}});
    settings->setValue(QStringLiteral("video"), QStringLiteral("cache"), 10);
    QCOMPARE(readAll(settingsPath()), expected(false));
    QCOMPARE(readAll(storagePath()), expected(true));

    settings->resetToDefaultAll();
    QCOMPARE(readAll(settingsPath()), expected(false));
    QCOMPARE(readAll(storagePath()), expected(true));
  }

  void zoomHelpNamesTheRestart()
  {
    auto settings = start();
    const QString help =
      settings->findSection(QStringLiteral("main"))->entry(QStringLiteral("allowBrowserZoom"))->help();
    QVERIFY2(help.contains(QStringLiteral("Pinch-to-zoom")) && help.contains(QStringLiteral("restart")),
             qPrintable(help));
  }
};

// Creates a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsFileFaults)
#include "tst_settingsfilefaults.moc"
