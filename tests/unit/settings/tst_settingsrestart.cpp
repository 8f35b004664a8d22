/*
 * Runs the built program as a child process, twice on the same profile, and reads the settings
 * file on disk to check that a layout chosen in the first run is still there after the second.
 * Setup makes the profile with a separate short run. Each later run is watched through its file
 * and then stopped. All runs share one temporary directory and one profile name, which is how the
 * second start finds what the first one wrote.
 */
#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include "SettingsFixture.h"

// The real program keeps what it stored across a restart.
class TestSettingsRestart : public QObject
{
  Q_OBJECT

private:
  QProcessEnvironment environment() const
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing of the run may land in the real home.
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("xdg-cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("xdg-config")));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
  }

  QStringList baseArgs() const
  {
    return {QStringLiteral("--config-dir"), m_root.filePath(QStringLiteral("config")),
            QStringLiteral("--profile"),    m_profileName,
            QStringLiteral("--platform"),   QStringLiteral("offscreen")};
  }

  // The profile's directory name is not known to the test, so it is looked up on each call.
  // Exactly one directory gives a path; none or several give an empty string.
  QString settingsPath() const
  {
    const QDir profiles(m_root.filePath(QStringLiteral("config/profiles")));
    const QStringList ids = profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return ids.size() == 1 ? profiles.filePath(ids.first() + QStringLiteral("/marlowen-desktop.conf")) : QString();
  }

  // Runs the program until its settings file shows main.<key> = expected, then stops it.
  bool runUntil(const QStringList& extraArgs, const QString& key, const QJsonValue& expected)
  {
    QProcess program;
    program.setProcessEnvironment(environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(ZEPHYRION_BIN), baseArgs() + extraArgs);
    if (!program.waitForStarted(10000))
      return false;

    // The wait ends when the value is seen, when 60 seconds are over, or when the program exits by
    // itself; only the first counts as success.
    bool seen = false;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && program.state() == QProcess::Running)
    {
      if (fileSection(settingsPath(), QStringLiteral("main")).value(key) == expected)
      {
        seen = true;
        break;
      }
      // Serves as the pause between two looks at the file. It also lets QProcess notice an exit,
      // since no event loop runs here to update state().
      program.waitForFinished(100);
    }
    if (!seen)
      qWarning() << "program output:" << program.readAll();

    // Ask for an orderly exit first and kill only after ten seconds. Waiting for the end keeps
    // this run from overlapping with the next one on the same profile.
    program.terminate();
    if (!program.waitForFinished(10000))
    {
      program.kill();
      program.waitForFinished(10000);
    }
    return seen;
  }

  QTemporaryDir m_root;
  QString m_profileName = QStringLiteral("settings-restart-%1").arg(QCoreApplication::applicationPid());

private Q_SLOTS:
  void initTestCase()
  {
    QVERIFY(m_root.isValid());
    QProcess create;
    create.setProcessEnvironment(environment());
    create.start(QStringLiteral(ZEPHYRION_BIN),
                 {QStringLiteral("--config-dir"), m_root.filePath(QStringLiteral("config")),
                  QStringLiteral("--create-profile"), m_profileName});
    QVERIFY(create.waitForFinished(30000));
    QCOMPARE(create.exitCode(), 0);
    // A path here proves that exactly one profile exists, which runUntil relies on.
    QVERIFY(!settingsPath().isEmpty());
  }

  void layoutSurvivesARestart()
  {
    QVERIFY(runUntil({QStringLiteral("--tv")}, QStringLiteral("layout"), QJsonValue("tv")));
    // Fixes the starting point: with fullscreen false in the file now, the wait for true below can
    // only be met by a write of the second run.
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("fullscreen")), QJsonValue(false));

    // The second start loads "tv" from the file: its own write, for --fullscreen, keeps it.
    QVERIFY(runUntil({QStringLiteral("--fullscreen")}, QStringLiteral("fullscreen"), QJsonValue(true)));
    const QJsonObject root = readObject(settingsPath());
    QCOMPARE(root.value(QLatin1String("version")).toInt(), 7);
    QCOMPARE(fileSection(settingsPath(), QStringLiteral("main")).value(QLatin1String("layout")), QJsonValue("tv"));
    QVERIFY(!QFile::exists(settingsPath() + QStringLiteral(".broken")));
  }
};

QTEST_GUILESS_MAIN(TestSettingsRestart)
#include "tst_settingsrestart.moc"
