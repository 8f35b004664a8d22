// Local socket names and the folder they live in: per user, per data folder, per profile.

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/ShellTestSupport.h"
#include "base/paths/AppPaths.h"
#include "base/app/FatalException.h"
#include "base/profiles/ProfileManager.h"
#include "base/localsocket/UniqueApplication.h"

using namespace ShellTest;

namespace
{
// A throwaway user id with no account, for folders that belong to someone else.
constexpr uid_t kOtherUid = 61234;

// Uses lstat(), so a link is described itself and not its target. The mask drops the file type: a
// folder's 040700 becomes 0700. A path that cannot be read gives 0.
mode_t modeOf(const QString& path)
{
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
}

// The socket name depends on process-wide state: environment variables, the data folder override
// and the active profile. Tests change these freely; init() and cleanup() put the two folder
// variables back, and each test that needs a profile calls activate() before asking for a name.
class TestSocketNames : public QObject
{
  Q_OBJECT

private:
  // A folder of a fixed length, whatever TMPDIR says: whether a name fits a socket address depends on it.
  QTemporaryDir m_home{QStringLiteral("/tmp/zsn-XXXXXX")};
  QString m_runtime;
  // Lies below the XDG_DATA_HOME that initTestCase() sets, so the two have to change together.
  // Here the names carry no data folder identity.
  QString m_standardData;

  // Read when the test object is made, before any test can change it.
  QByteArray m_savedTmp = qgetenv("TMPDIR");

  void useRuntimeFolder(const QString& path) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path)); }

  // A private folder of exactly that many characters inside the test's own.
  QString folderOfLength(const QString& kind, int length) const
  {
    const QString base = m_home.path() + QLatin1Char('/') + kind;
    // With a home of 15 characters and the kind "tmp-30", base has 22; a length of 30 then leaves
    // 7 times 'd' after the slash. If base is too long already the filling is empty, the size
    // check below fails and the caller gets an empty string.
    const QString path = base + QLatin1Char('/') + QString(length - base.size() - 1, QLatin1Char('d'));
    if (path.size() != length || !QDir().mkpath(path) ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
      return QString();
    return path;
  }

  // Giving a folder away needs root, so the tests that come here skip themselves first when run by
  // another user.
  static bool giveAway(const QString& path)
  {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0777) == 0 &&
           ::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
  }

  // Both runtime folders Qt would offer (the named one and its own in the temporary folder) belong to someone
  // else, as when another user made them first.
  bool blockRuntimeFolders(const QString& root)
  {
    // Qt's own folder is called "runtime-" and the user's name, so the account has to be looked
    // up; a user id without one makes this fail.
    const struct passwd* me = ::getpwuid(::geteuid());
    if (!me)
      return false;
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    useRuntimeFolder(root + QStringLiteral("/runtime"));
    return giveAway(root + QStringLiteral("/runtime")) &&
           giveAway(root + QStringLiteral("/tmp/runtime-") + QString::fromLocal8Bit(me->pw_name));
  }

  // The active profile, with its profile.json as given (empty: no file), in the given data folder.
  void activate(const QString& dataFolder, const QByteArray& profileJson)
  {
    // Comes first, so that the profile's path below is worked out for this folder.
    AppPaths::setDataDirOverride(dataFolder);
    const Profile profile(fixtureId('5'));
    ProfileManager::instance()->setActiveProfile(profile);
    // The rows share the standard data folder and the profile id, so a file left by an earlier row
    // would give its name to a row that wants none.
    QFile::remove(profile.dataPath(QStringLiteral("profile.json")));
    if (!profileJson.isEmpty())
      QVERIFY(writeFile(profile.dataPath(QStringLiteral("profile.json")), profileJson));
  }

private Q_SLOTS:
  void initTestCase()
  {
    // Keeps the tests away from the data and cache of the user who runs them.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-cache")));
    m_standardData = m_home.path() + QStringLiteral("/xdg-data/Zephyrion");
    m_runtime = m_home.path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(m_runtime));
    // Qt expects a runtime folder to be private to its user, so the mode has to be set whatever
    // the umask made of it.
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  // Runs before every test function and data row, since some of them point the variable at folders
  // of their own.
  void init() { useRuntimeFolder(m_runtime); }
  void cleanup() { qputenv("TMPDIR", m_savedTmp); }

  void names_data()
  {
    QTest::addColumn<QByteArray>("profileJson");
    QTest::addColumn<bool>("standardDataFolder");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("pattern");

    const QByteArray work("{\"name\": \"Work\"}");
    QTest::newRow("standard data folder keeps the plain name")
      << work << true << QStringLiteral("singleton") << QStringLiteral("^marlowen-desktop\\.Work\\.singleton$");
    // A name filled in with one arg() and followed by another would have its own %1 or %2
    // replaced; here it has to come through unchanged.
    QTest::newRow("placeholder in the name stays")
      << QByteArray("{\"name\": \"a%2b%1\"}") << true << QStringLiteral("input")
      << QStringLiteral("^marlowen-desktop\\.a%2b%1\\.input$");
    QTest::newRow("no name") << QByteArray("{}") << true << QStringLiteral("input")
                             << QStringLiteral("^marlowen-desktop\\.default\\.input$");
    QTest::newRow("no file") << QByteArray() << true << QStringLiteral("singleton")
                             << QStringLiteral("^marlowen-desktop\\.default\\.singleton$");
    QTest::newRow("another data folder adds its identity")
      << work << false << QStringLiteral("singleton")
      << QStringLiteral("^marlowen-desktop-[0-9a-f]{16}\\.Work\\.singleton$");
    // A slash would turn the name into a path with a subfolder, so the whole profile name gives
    // way to '#' and 16 hex digits.
    QTest::newRow("a slash in an older profile's name")
      << QByteArray("{\"name\": \"a/b\"}") << true << QStringLiteral("singleton")
      << QStringLiteral("^marlowen-desktop\\.#[0-9a-f]{16}\\.singleton$");
    // 200 characters do not fit into the 108 bytes of sun_path, whatever the folder.
    QTest::newRow("a name too long for a socket address")
      << QByteArray("{\"name\": \"") + QByteArray(200, 'n') + "\"}" << false << QStringLiteral("input")
      << QStringLiteral("^marlowen-desktop-[0-9a-f]{16}\\.#[0-9a-f]{16}\\.input$");
  }

  void names()
  {
    QFETCH(QByteArray, profileJson);
    QFETCH(bool, standardDataFolder);
    QFETCH(QString, channel);
    QFETCH(QString, pattern);

    QTemporaryDir other;
    activate(standardDataFolder ? m_standardData : other.path(), profileJson);
    const QString name = AppPaths::localSocketName(channel);
    QCOMPARE(QFileInfo(name).path(), m_runtime);
    QVERIFY2(QRegularExpression(pattern).match(QFileInfo(name).fileName()).hasMatch(), qPrintable(name));
    // Room for the temporary name Qt binds first.
    QVERIFY(QFile::encodeName(name).size() + 8 < qsizetype(sizeof(sockaddr_un::sun_path)));
    // Read at every call, and stable.
    QCOMPARE(AppPaths::localSocketName(channel), name);
  }

  void deepRuntimeFolder_data()
  {
    QTest::addColumn<int>("runtimeLength");
    QTest::addColumn<int>("tmpLength");
    QTest::addColumn<QString>("where");

    // "marlowen-desktop.Work.singleton" has 31 characters. In a folder of 60 the path comes to 60
    // + 1 + 31 = 92, which fits; in one of 88 it would be 120. The temporary folder of 30 leaves
    // room for one more level: for user id 1000 that is 30 + 15 + 1 + 31 = 77. With 90 it would be
    // 137.
    QTest::newRow("room in the runtime folder") << 60 << 30 << QStringLiteral("runtime");
    QTest::newRow("an 88-character runtime folder") << 88 << 30 << QStringLiteral("temporary");
    QTest::newRow("a runtime folder at the address limit") << 108 << 30 << QStringLiteral("temporary");
    QTest::newRow("the temporary folder too deep as well") << 88 << 90 << QString();
  }

  void deepRuntimeFolder()
  {
    QFETCH(int, runtimeLength);
    QFETCH(int, tmpLength);
    QFETCH(QString, where);
    // The row's name keeps the folders of the rows apart; it is cut to 40 characters so that base
    // stays below the wanted length.
    const QString runtime = folderOfLength(QStringLiteral("runtime-%1").arg(QTest::currentDataTag()).left(40),
                                           runtimeLength);
    const QString tmp = folderOfLength(QStringLiteral("tmp-%1").arg(tmpLength), tmpLength);
    QVERIFY(!runtime.isEmpty() && !tmp.isEmpty());
    useRuntimeFolder(runtime);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    activate(m_standardData, "{\"name\": \"Work\"}");
    const QString shortFolder = tmp + QStringLiteral("/zephyrion-%1").arg(::geteuid());

    QString error;
    const QString name = AppPaths::localSocketName(QStringLiteral("singleton"), &error);
    if (where.isEmpty())
    {
      QCOMPARE(name, QString());
      QVERIFY2(error.contains(QStringLiteral("too long for a socket address")), qPrintable(error));
      // The guard stops start-up with that reason, not with an error number left over from somewhere else.
      UniqueApplication guard(nullptr, QStringLiteral("singleton"));
      // Reaching QFAIL means that nothing was thrown; it fails the test and returns.
      try
      {
        guard.claimSingleInstance();
        QFAIL("no exception");
      }
      catch (const FatalException& fatal)
      {
        QVERIFY2(
          fatal.message.startsWith(QStringLiteral("Failed to listen to uniqueApp socket: the local socket path")),
          qPrintable(fatal.message));
        QVERIFY2(fatal.message.contains(runtime), qPrintable(fatal.message));
      }
      return;
    }

    QCOMPARE(error, QString());
    QCOMPARE(QFileInfo(name).path(), where == QLatin1String("runtime") ? runtime : shortFolder);
    QCOMPARE(QFileInfo(name).fileName(), QStringLiteral("marlowen-desktop.Work.singleton"));
    // The temporary folder is open to all users, so the folder made in it has to be closed to the
    // others.
    if (where != QLatin1String("runtime"))
      QCOMPARE(modeOf(shortFolder), mode_t(0700));

    // Both ends find the same name: the first start listens, the second hands over to it.
    UniqueApplication first(nullptr, QStringLiteral("singleton"));
    QVERIFY(first.claimSingleInstance());
    QVERIFY(QFileInfo::exists(name));
    QSignalSpy raised(&first, &UniqueApplication::otherApplicationStarted);
    UniqueApplication second(nullptr, QStringLiteral("singleton"));
    QVERIFY(!second.claimSingleInstance());
    QTRY_COMPARE(raised.size(), 1);
  }

  void dataFoldersNeverMeet()
  {
    QTemporaryDir one;
    QTemporaryDir two;
    activate(one.path(), "{\"name\": \"Same\"}");
    const QString first = AppPaths::localSocketName(QStringLiteral("singleton"));
    // The same folder written another way, here and through the link below. If the spelling
    // changed the name, two starts on the same data would not find each other.
    activate(one.path() + QStringLiteral("/sub/.."), "{\"name\": \"Same\"}");
    QCOMPARE(AppPaths::localSocketName(QStringLiteral("singleton")), first);
    QVERIFY(QFile::link(one.path(), two.path() + QStringLiteral("/link")));
    activate(two.path() + QStringLiteral("/link"), "{\"name\": \"Same\"}");
    QCOMPARE(AppPaths::localSocketName(QStringLiteral("singleton")), first);

    // The profile is called the same, so the data folder is all that can tell the two names apart.
    activate(two.path(), "{\"name\": \"Same\"}");
    QVERIFY(AppPaths::localSocketName(QStringLiteral("singleton")) != first);
  }

  void unusableNamesGetDistinctStandIns()
  {
    activate(m_standardData, "{\"name\": \"a/b\"}");
    const QString slash = AppPaths::localSocketName(QStringLiteral("singleton"));
    // The JSON text is a\\b, which stands for a name with a single backslash.
    activate(m_standardData, "{\"name\": \"a\\\\b\"}");
    const QString backslash = AppPaths::localSocketName(QStringLiteral("singleton"));
    QVERIFY(slash != backslash);
    QVERIFY(!QFileInfo(slash).fileName().contains(QLatin1Char('/')));
  }

  void profileNameCheck_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("Living Room") << true;
    // Dots are allowed although they also separate the parts of a socket name, and a percent sign
    // although arg() uses it.
    QTest::newRow("dots and percent") << QStringLiteral("a.b%1") << true;
    QTest::newRow("non-ASCII") << QStringLiteral("Küche") << true;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    QTest::newRow("line feed") << QStringLiteral("a\nb") << false;
    QTest::newRow("delete character") << QStringLiteral("a\x7f") << false;
    QTest::newRow("empty") << QString() << false;
  }

  void profileNameCheck()
  {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ProfileManager::isValidProfileName(name), valid);
  }

  void folderOfOurOwnWhenTheRuntimeFolderIsNotUsable()
  {
    if (::geteuid() != 0)
      QSKIP("Needs root to give the runtime folders to another user");
    QTemporaryDir dir;
    QVERIFY(blockRuntimeFolders(dir.path()));
    const QString own = m_home.path() + QStringLiteral("/xdg-cache/Zephyrion/sockets");
    // Starts without the folder, so that its mode below comes from the call under test.
    QVERIFY(!QFileInfo::exists(own) || QDir(own).removeRecursively());

    // Two warnings for one call: Qt turns down the named runtime folder, then its own in the
    // temporary folder. Each ignoreMessage() takes one message, and the test fails if one of them
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QCOMPARE(AppPaths::localSocketDir(), own);
    QCOMPARE(modeOf(own), mode_t(0700));

    // One of ours left too open is closed up rather than used as it is.
    QVERIFY(::chmod(QFile::encodeName(own).constData(), 0755) == 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QCOMPARE(AppPaths::localSocketDir(), own);
    QCOMPARE(modeOf(own), mode_t(0700));
  }

  void noPrivateFolderGivesNoName()
  {
    if (::geteuid() != 0)
      QSKIP("Needs root to give the runtime folders to another user");
    QTemporaryDir dir;
    QVERIFY(blockRuntimeFolders(dir.path()));
    // A link is no folder of our own, wherever it points.
    const QString own = m_home.path() + QStringLiteral("/xdg-cache/Zephyrion/sockets");
    // QFile::link() does not replace what is there, so a folder left by the test before has to go
    // first.
    QDir(own).removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(own).path()));
    QVERIFY(QFile::link(dir.path(), own));
    activate(m_standardData, "{\"name\": \"Work\"}");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not owned by UID"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to create a private folder for local sockets: "));
    const QString name = AppPaths::localSocketName(QStringLiteral("singleton"));
    // Removes the link, not the folder it points to. Done before the comparison, which would
    // return on failure and leave the link for later tests.
    QFile::remove(own);
    QCOMPARE(name, QString());
  }
};

QTEST_GUILESS_MAIN(TestSocketNames)
#include "tst_socketnames.moc"
