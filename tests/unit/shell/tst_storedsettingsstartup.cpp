// The two stored settings that start-up reads for the shell: allowBrowserZoom, straight from the file before
// the browser engine starts, and logLevel, once the settings are loaded.

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "shell/CommandLine.h"
#include "base/logging/Logging.h"
#include "base/profiles/ProfileManager.h"

namespace
{
// Truncate makes each call replace the whole file, so no key from an earlier row survives into the
// next. The file closes when the function returns, which flushes the text before the caller reads
// it back.
bool writeSettings(const QJsonObject& mainSection)
{
  // For the "zoom off" row this gives {"sections": {"main": {"allowBrowserZoom": false}},
  // "version": 7}; an empty argument still writes a "main" section, just without keys.
  const QJsonObject root{{"sections", QJsonObject{{"main", mainSection}}}, {"version", 7}};
  QFile file(SettingsComponent::settingsFilePath());
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(root).toJson()) > 0;
}
}

class TestStoredSettingsStartup : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_dir.isValid());
    // Both overrides come before the first use of ProfileManager, so that the profile is created
    // with the temporary paths in place.
    AppPaths::setDataDirOverride(m_dir.path() + "/data");
    AppPaths::setCacheDirOverride(m_dir.path() + "/cache");
    ProfileManager::instance()->setActiveProfile(ProfileManager::createProfile("Stored"));
    QVERIFY(!SettingsComponent::settingsFilePath().isEmpty());
  }

  void browserEngineFlags_data()
  {
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<bool>("ignoreCertificateErrors");
    QTest::addColumn<QString>("flags");

    // The test puts this marker into the variable before each row. A row that expects it back
    // checks that the variable was left alone, while the other rows show that the flags replace
    // the old value rather than being appended to it.
    const QString inherited = QStringLiteral("inherited");
    QTest::newRow("nothing stored") << QJsonObject{} << false << inherited;
    QTest::newRow("zoom allowed") << QJsonObject{{"allowBrowserZoom", true}} << false << inherited;
    QTest::newRow("zoom off") << QJsonObject{{"allowBrowserZoom", false}} << false << "--disable-pinch";
    QTest::newRow("certificates only") << QJsonObject{} << true << "--ignore-certificate-errors";
    QTest::newRow("both, in order") << QJsonObject{{"allowBrowserZoom", false}} << true
                                    << "--disable-pinch --ignore-certificate-errors";
  }

  void browserEngineFlags()
  {
    QFETCH(QJsonObject, stored);
    QFETCH(bool, ignoreCertificateErrors);
    QFETCH(QString, flags);

    QVERIFY(writeSettings(stored));
    // The environment belongs to the whole process, so without this reset a row would start with
    // the flags set by the one before.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "inherited");
    QCommandLineParser parser;
    CommandLine::addOptions(parser);
    QStringList args{"zephyrion"};
    if (ignoreCertificateErrors)
      args << "--ignore-certificate-errors";
    // Unlike process(), parse() returns false on an unknown option instead of ending the test
    // program. It takes the first entry as the program name.
    QVERIFY(parser.parse(args));
    CommandLine::setBrowserEngineEnvironment(parser);
    QCOMPARE(QString::fromUtf8(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")), flags);
  }

  void storedLogLevelSetsTheFileThresholdOnly()
  {
    // The settings file is loaded by the settings component; a stored "warn" then keeps info lines out of
    // the log file while the console still shows errors only.
    QVERIFY(writeSettings(QJsonObject{{"logLevel", "warn"}}));
    QVERIFY(SettingsComponent::instance()->initialize());
    QCOMPARE(SettingsComponent::instance()->value("main", "logLevel").toString(), QStringLiteral("warn"));

    Logging::initialize();
    Logging::applySettingsLevel(SettingsComponent::instance()->value("main", "logLevel").toString());
    qInfo("an info line");
    qWarning("a warning line");
    Logging::rotate();

    QFile log(Logging::logsDir() + "/Zephyrion.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("a warning line"));
    QVERIFY(!text.contains("an info line"));
    // The banner was written before the stored level applied.
    QVERIFY(text.contains("Zephyrion starting ver:"));
  }

private:
  QTemporaryDir m_dir;
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestStoredSettingsStartup)
#include "tst_storedsettingsstartup.moc"
