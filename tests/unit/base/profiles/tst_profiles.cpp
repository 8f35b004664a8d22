// Profiles on disk: listing, finding, creating, deleting, the default, activation.

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/ShellTestSupport.h"
#include "support/LogCapture.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"

using namespace ShellTest;

namespace
{
// Keeps the order of the list, so a comparison checks sorting as well as content.
QStringList ids(const QList<Profile>& profiles)
{
  QStringList list;
  for (const Profile& profile : profiles)
    list << profile.id();
  return list;
}
}

// Each test works on its own empty data and cache root, while the overrides in AppPaths and the
// state of ProfileManager last for the whole process. The helpers spell out the expected layout
// and write files directly instead of going through createProfile(), so reading is tested apart
// from creating.
class TestProfiles : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir m_home;
  // Held by pointer so that init() can swap it. Destroying the old QTemporaryDir removes what the
  // previous test left on disk.
  std::unique_ptr<QTemporaryDir> m_dir;

  // Sub-folders of the temporary folder that do not exist at first, so a test can see whether a
  // call creates them.
  QString data() const { return m_dir->path() + QStringLiteral("/data"); }
  QString cache() const { return m_dir->path() + QStringLiteral("/cache"); }
  QString folder(char c) const { return data() + QStringLiteral("/profiles/") + fixtureId(c); }
  // Takes raw bytes so that tests can store malformed JSON. No folder is made here, so writeFile()
  // is relied on to create the missing parents.
  void makeProfile(char c, const QByteArray& json) const
  {
    writeFile(folder(c) + QStringLiteral("/profile.json"), json);
  }
  void makeNamed(char c, const QString& name) const
  {
    // Going through QJsonDocument keeps the file valid whatever characters the name holds.
    makeProfile(c, QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson());
  }

private Q_SLOTS:
  void initTestCase()
  {
    // Whatever falls back to a per-user folder stays inside the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/xdg-cache")));
  }

  // Qt Test calls this before each test and again before each data row, so rows never see one
  // another's files. The overrides have to be set anew because the temporary path changes each
  // time.
  void init()
  {
    m_dir = std::make_unique<QTemporaryDir>();
    AppPaths::setDataDirOverride(data());
    AppPaths::setCacheDirOverride(cache());
  }

  void paths()
  {
    const Profile profile(fixtureId('a'));
    QCOMPARE(profile.dataPath(), folder('a'));
    QCOMPARE(profile.dataPath(QStringLiteral("inputmaps/examples")),
             folder('a') + QStringLiteral("/inputmaps/examples"));
    QCOMPARE(profile.cachePath(QStringLiteral("albumart")),
             cache() + QStringLiteral("/profiles/") + fixtureId('a') + QStringLiteral("/albumart"));
    QCOMPARE(profile.logsPath(), folder('a') + QStringLiteral("/logs"));
    QCOMPARE(ProfileManager::profilesDir(), data() + QStringLiteral("/profiles"));
    // Asking for paths creates none of them.
    QVERIFY(!QFileInfo::exists(folder('a')));
    QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/profiles")));

    // The checks for absence above must come before this call, which is the step that creates
    // folders. It makes the logs folder and the cache folder, but not sub-folders such as
    // "inputmaps".
    profile.ensureDirectories();
    QVERIFY(QFileInfo(folder('a') + QStringLiteral("/logs")).isDir());
    QVERIFY(QFileInfo(profile.cachePath()).isDir());
    QVERIFY(!QFileInfo::exists(profile.dataPath(QStringLiteral("inputmaps"))));
  }

  void listing()
  {
    // The profiles folder does not exist at this point, which has to count as an empty list and
    // not as an error.
    QVERIFY(ProfileManager::listProfiles().isEmpty());
    QVERIFY(!ProfileManager::findProfileByName(QString()));

    const QString profiles = data() + QStringLiteral("/profiles/");
    // Written in the order c, 0, a. Sorting by name would give A, C, Zero, that is a, c, 0; the
    // expected 0, a, c therefore shows that the list is sorted by id.
    makeNamed('c', QStringLiteral("C"));
    makeNamed('0', QStringLiteral("Zero"));
    makeNamed('a', QStringLiteral("A"));
    // Folder names that just miss the form of an id: one character short, one too long, an
    // upper-case letter, a letter beyond f, and a dashed form. None of them may be listed.
    for (const QString& notProfile :
         {QString(31, QLatin1Char('b')), QString(33, QLatin1Char('b')),
          QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaA"), QStringLiteral("gaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
          QStringLiteral("aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaa")})
      QVERIFY(QDir().mkpath(profiles + notProfile));
    // A well-formed id that belongs to a file instead of a folder is no profile either.
    QVERIFY(writeFile(profiles + fixtureId('d'), "file"));
    // The profile file inside is valid, so only the upper-case folder name can keep it out of the
    // list and of the lookup by name.
    QVERIFY(
      writeFile(profiles + QString(32, QLatin1Char('B')) + QStringLiteral("/profile.json"), "{\"name\": \"Upper\"}"));

    QCOMPARE(ids(ProfileManager::listProfiles()), (QStringList{fixtureId('0'), fixtureId('a'), fixtureId('c')}));
    QVERIFY(!ProfileManager::findProfileByName(QStringLiteral("Upper")));
    QCOMPARE(ProfileManager::findProfileByName(QStringLiteral("C"))->id(), fixtureId('c'));
    // Names match exactly: neither a different case nor a trailing space is forgiven.
    QVERIFY(!ProfileManager::findProfileByName(QStringLiteral("c")));
    QVERIFY(!ProfileManager::findProfileByName(QStringLiteral("C ")));
    // Each listed profile has a name here, so the empty text finds nothing; names() covers the
    // case where it does.
    QVERIFY(!ProfileManager::findProfileByName(QString()));
  }

  void names_data()
  {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("{\"name\": \"Living Room\"}") << QStringLiteral("Living Room");
    // The bytes c3 b6 are the UTF-8 form of U+00F6. The escape ends before "r" because that is not
    // a hexadecimal digit.
    QTest::newRow("utf-8") << QByteArray("{\"name\": \"W\xc3\xb6rk\"}") << QStringLiteral("W\u00f6rk");
    QTest::newRow("other members are ignored") << QByteArray("{\"x\": 1, \"name\": \"N\"}") << QStringLiteral("N");
    // A value of the wrong type gives an empty name, as a missing one does; it is not converted to
    // "5".
    QTest::newRow("number") << QByteArray("{\"name\": 5}") << QString();
    QTest::newRow("no name") << QByteArray("{}") << QString();
    QTest::newRow("array") << QByteArray("[\"name\"]") << QString();
    QTest::newRow("truncated") << QByteArray("{\"name\": \"N") << QString();
    // JSON knows no comments, so one such line makes the whole document unreadable and the name
    // empty.
    QTest::newRow("comment lines") << QByteArray("// mine\n{\"name\": \"N\"}") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
  }

  void names()
  {
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    makeProfile('a', json);
    QCOMPARE(Profile(fixtureId('a')).name(), name);
    // Reading never rewrites the file.
    QCOMPARE(readFile(folder('a') + QStringLiteral("/profile.json")), json);
    // An empty name is found by the empty text.
    QCOMPARE(ProfileManager::findProfileByName(name)->id(), fixtureId('a'));
  }

  void nameOfUnreadableOrMissingFile()
  {
    // A folder in place of the file makes opening fail whatever the user's rights are. Profile 'b'
    // covers the other case, a folder with no file in it.
    QVERIFY(QDir().mkpath(folder('a') + QStringLiteral("/profile.json")));
    QVERIFY(QDir().mkpath(folder('b')));
    QCOMPARE(Profile(fixtureId('a')).name(), QString());
    QCOMPARE(Profile(fixtureId('b')).name(), QString());
    QVERIFY(QFileInfo(folder('a') + QStringLiteral("/profile.json")).isDir());
  }

  void create()
  {
    const Profile first = ProfileManager::createProfile(QStringLiteral("Work"));
    // The same name twice on purpose: names need not be unique, and only the id tells two profiles
    // apart.
    const Profile second = ProfileManager::createProfile(QStringLiteral("Work"));
    // The same form that listing() demands of a folder name; an id outside it would create a
    // profile that is never listed.
    static const QRegularExpression idForm(QStringLiteral("^[0-9a-f]{32}$"));
    QVERIFY2(idForm.match(first.id()).hasMatch(), qPrintable(first.id()));
    QVERIFY(first != second);
    QVERIFY(QFileInfo(first.logsPath()).isDir());
    QVERIFY(QFileInfo(first.cachePath()).isDir());

    const QByteArray json = readFile(first.dataPath(QStringLiteral("profile.json")));
    // Compared byte for byte, so an additional member or another layout of the file fails the
    // test.
    QCOMPARE(
      json,
      QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("Work")}}).toJson(QJsonDocument::Indented));
    QCOMPARE(first.name(), QStringLiteral("Work"));
    QCOMPARE(ProfileManager::listProfiles().size(), 2);
    // Creating writes no default.
    QVERIFY(!QFileInfo::exists(data() + QStringLiteral("/profiles.json")));
  }

  void defaultProfile_data()
  {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    const QByteArray a = fixtureId('a').toLatin1();
    QTest::newRow("valid") << QByteArray("{\"defaultProfile\": \"" + a + "\"}") << fixtureId('a');
    QTest::newRow("other members") << QByteArray("{\"other\": 1, \"defaultProfile\": \"" + a + "\"}") << fixtureId('a');
    // The id is well formed but the test makes no folder for it, so the stored default counts as
    // none.
    QTest::newRow("folder gone") << QByteArray("{\"defaultProfile\": \"" + fixtureId('9').toLatin1() + "\"}")
                                 << QString();
    QTest::newRow("number") << QByteArray("{\"defaultProfile\": 1}") << QString();
    QTest::newRow("empty") << QByteArray("{\"defaultProfile\": \"\"}") << QString();
    // The text stops right after the id, without the closing quote and brace. A readable id inside
    // a broken document must not be used.
    QTest::newRow("malformed") << QByteArray("{\"defaultProfile\": \"" + a) << QString();
    QTest::newRow("comment line") << QByteArray("// x\n{\"defaultProfile\": \"" + a + "\"}") << QString();
    QTest::newRow("upper case id") << QByteArray("{\"defaultProfile\": \"" + a.toUpper() + "\"}") << QString();
    // From the profiles folder this path leads out and back in to the existing folder of 'a'. A
    // mere check that the folder exists would accept it, so the form of the id has to be checked
    // as well.
    QTest::newRow("path outside the profiles")
      << QByteArray("{\"defaultProfile\": \"../profiles/" + a + "\"}") << QString();
    // Names a folder that exists, so it too can only be refused by its form.
    QTest::newRow("the profiles folder itself") << QByteArray("{\"defaultProfile\": \".\"}") << QString();
  }

  void defaultProfile()
  {
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    makeNamed('a', QStringLiteral("A"));
    // An upper-case counterpart stands beside 'a', so the "upper case id" row has to fail on the
    // form of the id and not for want of a folder.
    makeNamed('A', QStringLiteral("Upper"));
    QVERIFY(writeFile(data() + QStringLiteral("/profiles.json"), file));
    const std::optional<Profile> found = ProfileManager::defaultProfile();
    // No default is mapped to an empty text, which lets one column describe both outcomes.
    QCOMPARE(found ? found->id() : QString(), expected);
    QCOMPARE(readFile(data() + QStringLiteral("/profiles.json")), file);
  }

  void defaultProfileUnreadable()
  {
    makeNamed('a', QStringLiteral("A"));
    // Without the file there is no default, even though exactly one profile exists; none is picked
    // on its own.
    QVERIFY(!ProfileManager::defaultProfile());
    QVERIFY(QDir().mkpath(data() + QStringLiteral("/profiles.json")));
    QVERIFY(!ProfileManager::defaultProfile());
    // Writing over a folder fails quietly and leaves it.
    ProfileManager::setDefaultProfile(Profile(fixtureId('a')));
    QVERIFY(QFileInfo(data() + QStringLiteral("/profiles.json")).isDir());
  }

  void setDefaultReplacesTheFile()
  {
    makeNamed('a', QStringLiteral("A"));
    // The old content is valid JSON and longer than the new. The padding would show as a leftover
    // tail if the file were not cut to size, and "keep" shows that old members are dropped, not
    // merged.
    QVERIFY(writeFile(data() + QStringLiteral("/profiles.json"),
                      "{\"defaultProfile\": \"x\", \"keep\": true, \"pad\": \"" + QByteArray(200, 'p') + "\"}"));
    ProfileManager::setDefaultProfile(Profile(fixtureId('a')));
    QCOMPARE(
      readFile(data() + QStringLiteral("/profiles.json")),
      QJsonDocument(QJsonObject{{QStringLiteral("defaultProfile"), fixtureId('a')}}).toJson(QJsonDocument::Indented));
    QCOMPARE(ProfileManager::defaultProfile()->id(), fixtureId('a'));
  }

  void setDefaultKeepsAnUnreadableFile_data()
  {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("cut short, two profiles") << QByteArray("{\"defaultProfile\": \"" + fixtureId('b').toLatin1());
    // An empty file is not valid JSON, so it is treated like a damaged one and gets a copy too.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("comment line") << QByteArray("// mine\n{\"defaultProfile\": \"" + fixtureId('b').toLatin1() + "\"}");
  }

  void setDefaultKeepsAnUnreadableFile()
  {
    QFETCH(QByteArray, file);
    makeNamed('a', QStringLiteral("A"));
    makeNamed('b', QStringLiteral("B"));
    const QString path = data() + QStringLiteral("/profiles.json");
    QVERIFY(writeFile(path, file));
    // A copy from an earlier failure is already there and must give way to the newer content.
    // QFile's copy and rename refuse an existing target, so the old copy has to be dealt with
    // explicitly.
    QVERIFY(writeFile(path + QStringLiteral(".broken"), "an older copy"));

    QStringList messages;
    {
      LogCapture capture;
      ProfileManager::setDefaultProfile(Profile(fixtureId('a')));
      // Read while the capture is alive; the inner scope ends it before the checks below run.
      messages = capture.lines();
    }

    QCOMPARE(readFile(path + QStringLiteral(".broken")), file);
    QCOMPARE(ProfileManager::defaultProfile()->id(), fixtureId('a'));
    QCOMPARE(messages.size(), 1);
    // Only the start and end of the message are fixed. The reason in parentheses is left open, so
    // its wording can change without breaking this test.
    QVERIFY2(messages.first().startsWith(QStringLiteral("Could not read \"%1\" (").arg(path)) &&
               messages.first().endsWith(QStringLiteral("the old content is kept as \"%1.broken\"").arg(path)),
             qPrintable(messages.first()));

    // A readable file is replaced without a copy or a word.
    {
      LogCapture capture;
      ProfileManager::setDefaultProfile(Profile(fixtureId('b')));
      messages = capture.lines();
    }
    QCOMPARE(messages, QStringList());
    // The copy still holds the first damaged content: the second write found a readable file and
    // had nothing to save.
    QCOMPARE(readFile(path + QStringLiteral(".broken")), file);
  }

  // Start-up writes the profiles file before logging exists: the notice is told again, once, when
  // start-up asks for it with the log in place.
  void unreadableNoticeIsToldAgainOnce()
  {
    makeNamed('a', QStringLiteral("A"));
    const QString path = data() + QStringLiteral("/profiles.json");
    // The JSON breaks off before the value, which is what makes setDefaultProfile() raise the
    // notice.
    QVERIFY(writeFile(path, "{\"defaultProfile\": "));
    QStringList first;
    QStringList again;
    QStringList third;
    {
      LogCapture capture;
      ProfileManager::logPendingNotices(); // what earlier tests left
      // Drops what the first flush logged, so that the next lines count only the notice raised by
      // this test.
      capture.clear();
      ProfileManager::setDefaultProfile(Profile(fixtureId('a')));
      first = capture.lines(QtCriticalMsg);
      capture.clear();
      ProfileManager::logPendingNotices();
      again = capture.lines(QtCriticalMsg);
      capture.clear();
      ProfileManager::logPendingNotices();
      third = capture.lines(QtCriticalMsg);
    }
    QCOMPARE(first.size(), 1);
    // The repeat must match the original text and severity, and telling it empties the store, so
    // the third request stays silent.
    QCOMPARE(again, first);
    QCOMPARE(third, QStringList());
  }

  void deleteProfile()
  {
    for (char c : {'a', 'b', 'c'})
    {
      makeNamed(c, QString(QLatin1Char(c)));
      Profile(fixtureId(c)).ensureDirectories();
      // A file inside a sub-folder of the cache makes sure that deletion removes a whole tree and
      // not just an empty folder.
      writeFile(Profile(fixtureId(c)).cachePath(QStringLiteral("albumart/x.jpg")), "img");
    }
    ProfileManager::setDefaultProfile(Profile(fixtureId('b')));

    // 'c' is not the default, so removing it must leave the default on 'b'.
    QVERIFY(ProfileManager::deleteProfile(Profile(fixtureId('c'))));
    QVERIFY(!QFileInfo::exists(folder('c')));
    QVERIFY(!QFileInfo::exists(Profile(fixtureId('c')).cachePath()));
    QCOMPARE(ProfileManager::defaultProfile()->id(), fixtureId('b'));

    // Deleting the default hands the role to a remaining profile, here 'a', the only one left.
    QVERIFY(ProfileManager::deleteProfile(Profile(fixtureId('b'))));
    QCOMPARE(ProfileManager::defaultProfile()->id(), fixtureId('a'));

    // With the last profile gone there is nobody to hand the default to, so the file stays as it
    // was and still names 'a'. The default then reads as none because that folder no longer
    // exists.
    const QByteArray before = readFile(data() + QStringLiteral("/profiles.json"));
    QVERIFY(ProfileManager::deleteProfile(Profile(fixtureId('a'))));
    QCOMPARE(readFile(data() + QStringLiteral("/profiles.json")), before);
    QVERIFY(!ProfileManager::defaultProfile());
    QVERIFY(ProfileManager::listProfiles().isEmpty());
    // Deleting what is already gone succeeds.
    QVERIFY(ProfileManager::deleteProfile(Profile(fixtureId('a'))));
  }

  void deleteNeverLeavesItsProfileFolder()
  {
    makeNamed('a', QStringLiteral("A"));
    QVERIFY(writeFile(data() + QStringLiteral("/profiles/keep.txt"), "x"));
    QVERIFY(writeFile(data() + QStringLiteral("/outside.txt"), "x"));
    // Joined to the profiles folder, the empty id, "." and "../profiles" all lead to that folder
    // itself, and ".." leads to the data folder above it. Deleting any of them would take out
    // other profiles, so each must be refused. The two text files reveal a removal at either
    // level.
    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral("../profiles"), QStringLiteral(".")})
      QVERIFY(!ProfileManager::deleteProfile(Profile(id)));
    QVERIFY(QFileInfo::exists(data() + QStringLiteral("/profiles/keep.txt")));
    QVERIFY(QFileInfo::exists(data() + QStringLiteral("/outside.txt")));
    QCOMPARE(ProfileManager::listProfiles().size(), 1);
  }

  // Runs last: the active profile is process-wide.
  void activation()
  {
    ProfileManager* manager = ProfileManager::instance();
    QVERIFY(!manager->hasActiveProfile());
    // Reads the same state through Qt's property system, so the property's name and its getter are
    // covered too.
    QVERIFY(!manager->property("hasActiveProfile").toBool());

    makeNamed('a', QStringLiteral("Work"));
    // The spy counts only signals sent after it is built, so it has to come before the first
    // activation.
    QSignalSpy spy(manager, &ProfileManager::activeProfileChanged);
    QStringList messages;
    {
      LogCapture capture;
      manager->setActiveProfile(Profile(fixtureId('a')));
      // Activating the profile that is already active must do nothing: one signal and one log line
      // are expected for the two calls.
      manager->setActiveProfile(Profile(fixtureId('a')));
      messages = capture.lines();
    }

    QCOMPARE(spy.count(), 1);
    QCOMPARE(messages, QStringList{QStringLiteral("Activated profile: \"Work\"")});
    QVERIFY(manager->hasActiveProfile());
    QCOMPARE(manager->activeProfile().id(), fixtureId('a'));
    QVERIFY(QFileInfo(folder('a') + QStringLiteral("/logs")).isDir());
    QVERIFY(QFileInfo(manager->activeProfile().cachePath()).isDir());

    // A different id counts as a change and raises the total to 2, although no profile file was
    // written for 'b'.
    manager->setActiveProfile(Profile(fixtureId('b')));
    QCOMPARE(spy.count(), 2);
  }
};

// Supplies main() with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestProfiles)
#include "tst_profiles.moc"
