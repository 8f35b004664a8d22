// Data and cache folders with their overrides, the per-user folder, the resource lookup, sounds
// and the identity texts.

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "support/ShellTestSupport.h"
#include "support/LogCapture.h"
#include "base/app/AppInfo.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"

using namespace ShellTest;

namespace
{
// The resource lookup starts at the executable's folder, so it is probed from a copy of this program.
int resourceProbe(int argc, char** argv)
{
  // The application object has to exist before the lookup, because Qt works out the executable's
  // folder through it.
  QCoreApplication app(argc, argv);
  // Index 2 skips the program name and the switch. Each remaining argument prints one line in the
  // order given, so resources() can match answers to names by position.
  for (int i = 2; i < argc; ++i)
    std::printf("%s\n", AppPaths::resourcePath(QString::fromLocal8Bit(argv[i])).toLocal8Bit().constData());
  return 0;
}
}

// Qt Test runs the slots in the order they are declared, and that order matters here. AppPaths
// keeps its overrides for the whole process and no test clears them, so withoutOverrides() has to
// stay ahead of the first test that sets one. Later tests set what they depend on themselves.
class TestAppPaths : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir m_home;

private Q_SLOTS:
  void initTestCase()
  {
    // Both variables must be set before the first path is asked for, since QStandardPaths reads
    // them on each lookup. Neither folder exists yet, so later checks can tell what a call
    // created.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-cache")));
  }

  void identity()
  {
    QCOMPARE(AppInfo::applicationName(), QStringLiteral("Zephyrion"));
    // The full version carries the "-dev" suffix and the short one is the same number without it,
    // so a version bump has to change both lines.
    QCOMPARE(AppInfo::fullVersion(), QStringLiteral("2.0.0-dev"));
    QCOMPARE(AppInfo::shortVersion(), QStringLiteral("2.0.0"));
    QCOMPARE(AppInfo::buildDate(), QStringLiteral("2026-11-03"));
    QCOMPARE(AppInfo::webClientVersion(), QString());
    QCOMPARE(AppInfo::qtBuildVersion(), QString());
    QCOMPARE(AppInfo::dependsVersion(), QString());
  }

  // Runs before any override is set; the program's own folder holds no portable marker.
  void withoutOverrides()
  {
    QVERIFY(!AppPaths::detectPortableMode());
    QVERIFY(!AppPaths::isPortable());
    QCOMPARE(AppPaths::dataDir(), m_home.path() + QStringLiteral("/xdg-data/Zephyrion"));
    QCOMPARE(AppPaths::cacheDir(QStringLiteral("x")), m_home.path() + QStringLiteral("/xdg-cache/Zephyrion/x"));
    // Asking for "x" has to leave the application's cache folder in place, although nothing here
    // made it beforehand.
    QVERIFY(QFileInfo(m_home.path() + QStringLiteral("/xdg-cache/Zephyrion")).isDir());
  }

  void overrides()
  {
    QTemporaryDir dir;
    // Neither "deep" nor "data" exists, so a missing parent must be created along with the folder.
    const QString data = dir.path() + QStringLiteral("/deep/data");
    AppPaths::setDataDirOverride(data);
    AppPaths::setCacheDirOverride(dir.path() + QStringLiteral("/cache"));

    QCOMPARE(AppPaths::dataDir(QStringLiteral("one/two")), data + QStringLiteral("/one/two"));
    QVERIFY(QFileInfo(data).isDir());
    // A sub-path is only joined to the folder: asking for "one/two" creates the override folder
    // but not "one".
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/one")));
    QCOMPARE(AppPaths::dataDir(), data);
    QCOMPARE(AppPaths::cacheDir(), dir.path() + QStringLiteral("/cache"));
  }

  void relativeOverrideIsMadeAbsolute()
  {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    AppPaths::setDataDirOverride(QStringLiteral("rel/data"));
    const QString answer = AppPaths::dataDir(QStringLiteral("f.json"));
    // The working folder is restored before the comparison, because a failing QCOMPARE returns at
    // once and later tests would then run inside a deleted temporary folder.
    QDir::setCurrent(previous);
    // The current folder is reported with symbolic links resolved, so the expected path needs
    // canonicalPath() where the temporary folder lies behind a link.
    QCOMPARE(answer, QDir(dir.path()).canonicalPath() + QStringLiteral("/rel/data/f.json"));
  }

  void overrideThatCannotBeCreated()
  {
    QTemporaryDir dir;
    // A plain file stands where a folder is needed. That makes creation fail even for a privileged
    // user, which removing write permission would not.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QVERIFY(writeFile(blocker, "file"));
    AppPaths::setDataDirOverride(blocker + QStringLiteral("/data"));
    AppPaths::setCacheDirOverride(blocker);

    LogCapture capture;
    QCOMPARE(AppPaths::dataDir(QStringLiteral("a")), m_home.path() + QStringLiteral("/xdg-data/Zephyrion/a"));
    QCOMPARE(AppPaths::dataDir(), m_home.path() + QStringLiteral("/xdg-data/Zephyrion"));
    QCOMPARE(AppPaths::cacheDir(), m_home.path() + QStringLiteral("/xdg-cache/Zephyrion"));
    // Two dataDir() calls give two identical warnings and one cacheDir() call gives one, so the
    // failure is reported on each request while the answer falls back to the per-user folder.
    QCOMPARE(capture.lines(QtWarningMsg),
             (QStringList{
               QStringLiteral("Failed to create override directory: \"%1/data\"").arg(blocker),
               QStringLiteral("Failed to create override directory: \"%1/data\"").arg(blocker),
               QStringLiteral("Failed to create cache override directory: \"%1\"").arg(blocker),
             }));
    QCOMPARE(readFile(blocker), QByteArray("file"));
  }

  void userDirThatCannotBeCreated()
  {
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QVERIFY(writeFile(blocker, "file"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

    LogCapture capture;
    const QDir answer = AppPaths::userDir(QStandardPaths::GenericDataLocation);
    // Restored before any check can return early, since later tests rely on this variable too.
    qputenv("XDG_DATA_HOME", saved);

    // A QDir built without a path reports ".", which is what the caller gets on failure.
    QCOMPARE(answer.path(), QStringLiteral("."));
    QCOMPARE(capture.lines(QtWarningMsg),
             QStringList{QStringLiteral("Failed to create directory: \"%1\"").arg(blocker)});
    // The same call works once the variable is back, so a failure must not be remembered.
    QVERIFY(AppPaths::userDir(QStandardPaths::GenericDataLocation).exists());
  }

  void sounds()
  {
    QTemporaryDir dir;
    AppPaths::setDataDirOverride(dir.path());
    const Profile profile(fixtureId('6'));
    ProfileManager::instance()->setActiveProfile(profile);
    // The file's path comes from the profile, which follows the data folder, so the override has
    // to be set first.
    QVERIFY(writeFile(profile.dataPath(QStringLiteral("sounds/click.wav")), "RIFF"));

    QCOMPARE(AppPaths::soundFile(QStringLiteral("click.wav")), profile.dataPath(QStringLiteral("sounds/click.wav")));
    LogCapture capture;
    QCOMPARE(AppPaths::soundFile(QStringLiteral("nothing.wav")), QString());
    QCOMPARE(capture.lines(QtWarningMsg), QStringList{QStringLiteral("Can't find sound: \"nothing.wav\"")});
  }

  void resources()
  {
    QTemporaryDir dir;
    const QString app = dir.path() + QStringLiteral("/bin");
    const QString bundle = dir.path() + QStringLiteral("/Resources");
    QVERIFY(QDir().mkpath(app));
    const QString probe = app + QStringLiteral("/probe");
    // The copy's folder becomes the starting point of the lookup, which lets the test lay out
    // files around it without touching the build folder.
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), probe));
    // The same name exists in both places, and the program's own folder must win.
    QVERIFY(writeFile(app + QStringLiteral("/both.txt"), "a"));
    QVERIFY(writeFile(bundle + QStringLiteral("/both.txt"), "b"));
    QVERIFY(writeFile(bundle + QStringLiteral("/bundle.txt"), "b"));
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/web-client/extension")));
    QVERIFY(writeFile(bundle + QStringLiteral("/web-client/extension/index.html"), "<html/>"));

    const RunResult result = run(probe,
                                 {QStringLiteral("--resource-probe"), QStringLiteral("both.txt"),
                                  QStringLiteral("bundle.txt"), QStringLiteral("web-client/extension/"),
                                  QStringLiteral("nowhere/none.txt")},
                                 QProcessEnvironment::systemEnvironment());
    QCOMPARE(result.exitCode, 0);
    // A name found nowhere still gets a path in the program's folder, and a trailing slash
    // survives. Four printed lines split into five parts, the last one being the empty text after
    // the final newline.
    QCOMPARE(result.out.split(QLatin1Char('\n')),
             (QStringList{app + QStringLiteral("/both.txt"), app + QStringLiteral("/../Resources/bundle.txt"),
                          app + QStringLiteral("/../Resources/web-client/extension/"),
                          app + QStringLiteral("/nowhere/none.txt"), QString()}));
  }

  void webClientLookup()
  {
    const QString appDir = QCoreApplication::applicationDirPath();
    // An unknown client still yields a path beside the program, not an empty text. The folder form
    // ends in a slash.
    QCOMPARE(AppPaths::webClientIndex(QStringLiteral("no-such-client")),
             appDir + QStringLiteral("/web-client/no-such-client/index.html"));
    QCOMPARE(AppPaths::webClientDir(QStringLiteral("no-such-client")),
             appDir + QStringLiteral("/web-client/no-such-client/"));
  }
};

int main(int argc, char** argv)
{
  // Checked before anything else: resourceProbe() creates its own application object, of which a
  // process may have only one, and Qt Test would reject the unknown switch.
  if (argc > 1 && qstrcmp(argv[1], "--resource-probe") == 0)
    return resourceProbe(argc, argv);
  QCoreApplication app(argc, argv);
  TestAppPaths test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_apppaths.moc"
