// The command line of the real program, run up to the point where it would start the browser engine:
// every answer, every profile command and every refusal, with what each leaves on disk.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/ShellTestSupport.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"
#include "shell/CommandLine.h"
#include "support/LogCapture.h"

using namespace ShellTest;

namespace
{
// The folder tree that a test row prepares and describe() later reads back. Callers fill in root,
// config and cache before the row's Setup runs, because the helpers build their paths straight
// from these fields. Profiles are named by one character, which fixtureId() turns into a full
// folder name, so rows stay short and their id order is plain to see.
struct Fixture
{
  QString root;
  QString config;
  QString cache;
  // Paths that lockCache() has marked immutable. unlock() must clear the mark before the temporary
  // folder is removed, otherwise that removal fails on them too.
  QStringList lockedFiles;

  QString profileDir(char c) const { return config + QStringLiteral("/profiles/") + fixtureId(c); }

  // Takes the bytes of profile.json as they are, so a row can plant broken JSON or a name of the
  // wrong type. It also makes the logs folder and the matching cache folder, which is why a
  // profile made this way shows up in both the profiles and the cache part of describe().
  void rawProfile(char c, const QByteArray& profileJson) const
  {
    writeFile(profileDir(c) + QStringLiteral("/profile.json"), profileJson);
    QDir().mkpath(profileDir(c) + QStringLiteral("/logs"));
    QDir().mkpath(cache + QStringLiteral("/") + fixtureId(c));
  }
  // The well-formed case of rawProfile(): the name goes through QJsonDocument, so quoting and
  // escaping are right whatever characters it holds.
  void profile(char c, const QString& name) const
  {
    rawProfile(c, QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson());
  }
  // Does not ask whether the profile exists. Rows use that on purpose: setDefault('f') without a
  // profile f gives a default that names a missing profile.
  void setDefault(char c) const
  {
    writeFile(config + QStringLiteral("/profiles.json"),
              QJsonDocument(QJsonObject{{QStringLiteral("defaultProfile"), fixtureId(c)}}).toJson());
  }
  // Writes profiles.json byte for byte, for content that setDefault() could not produce, such as a
  // string cut off in the middle.
  void rawDefault(const QByteArray& bytes) const { writeFile(config + QStringLiteral("/profiles.json"), bytes); }

  // Root may remove anything, except a file marked immutable.
  bool lockCache(char c)
  {
    const QString path = cache + QStringLiteral("/") + fixtureId(c) + QStringLiteral("/locked");
    writeFile(path, "keep");
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
      return false;
    // Recorded only after chattr succeeded, so unlock() deals with files that really carry the
    // mark.
    lockedFiles << path;
    return true;
  }
  // Takes the immutable mark off again. The list is emptied afterwards, so a second call does
  // nothing, and a row that locked nothing starts no process.
  void unlock()
  {
    for (const QString& path : std::as_const(lockedFiles))
      QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    lockedFiles.clear();
  }
};

using Setup = std::function<bool(Fixture&)>;

// Shortens a folder name for the expected state text. A fixture id becomes its single character,
// another name of 32 lowercase hex digits becomes "*" because a newly created id cannot be known
// in advance, and the rest comes back unchanged. An empty id therefore stays empty.
QString label(const QString& id)
{
  for (char c : QByteArray("0123456789abcdef"))
  {
    if (id == fixtureId(c))
      return QString(QLatin1Char(c));
  }
  // The fixture ids have been dealt with above, so a match here means an id that the program made
  // itself. Tried in the other order, the fixture profiles would turn into "*" as well and rows
  // could not tell them apart.
  static const QRegularExpression created(QStringLiteral("^[0-9a-f]{32}$"));
  return created.match(id).hasMatch() ? QStringLiteral("*") : id;
}

// One line for everything the profile commands can touch: the profile folders with their names, the default,
// and the cache folders.
QString describe(const Fixture& f)
{
  QStringList profiles;
  const QDir profilesDir(f.config + QStringLiteral("/profiles"));
  // Hidden entries and plain files are listed too, so a leftover that is not a profile folder
  // changes the text and fails the row.
  for (const QFileInfo& entry :
       profilesDir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
  {
    if (!entry.isDir())
    {
      // The raw file name is used, not label(), so a file named like an id is spelled out in full
      // and cannot be mistaken for a profile folder.
      profiles << entry.fileName() + QStringLiteral("(file)");
      continue;
    }
    const QString jsonPath = entry.filePath() + QStringLiteral("/profile.json");
    // Two marks keep apart what would otherwise both look like a missing name: "-" stands for a
    // folder without profile.json, "?" for one whose profile.json gives no string as name, be it
    // malformed, of another type or itself a folder.
    QString name = QStringLiteral("-");
    if (QFile::exists(jsonPath))
    {
      const QJsonValue value = QJsonDocument::fromJson(readFile(jsonPath)).object().value(QStringLiteral("name"));
      name = value.isString() ? value.toString() : QStringLiteral("?");
    }
    profiles << label(entry.fileName()) + QLatin1Char('=') + name;
  }
  // Sorted again because label() has changed the names that the directory listing was ordered by.
  // "*" sorts before the letters, hence "*=work a=Work" in the expected texts.
  profiles.sort();

  // Four outcomes: "none" without the file, "dir" when a folder has its name, "raw:" plus the
  // content when it is not valid JSON, and otherwise the labelled id. Keeping the raw text lets a
  // row prove that a malformed file was left untouched.
  QString defaultText = QStringLiteral("none");
  const QFileInfo defaultFile(f.config + QStringLiteral("/profiles.json"));
  if (defaultFile.isDir())
    defaultText = QStringLiteral("dir");
  else if (defaultFile.exists())
  {
    const QByteArray bytes = readFile(defaultFile.filePath());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // A valid document whose defaultProfile is absent or not a string yields an empty id, so the
    // text reads "default:  |" with nothing between the spaces.
    defaultText = error.error == QJsonParseError::NoError
                    ? label(doc.object().value(QStringLiteral("defaultProfile")).toString())
                    : QStringLiteral("raw:") + QString::fromUtf8(bytes);
  }

  QStringList caches;
  for (const QString& id : QDir(f.cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    caches << label(id);
  caches.sort();

  // The three texts go into one arg() call, which fills the places in a single pass. Chained calls
  // would also replace a "%1" that happened to stand in a profile name or in raw file content.
  return QStringLiteral("profiles: %1 | default: %2 | cache: %3")
    .arg(profiles.join(QLatin1Char(' ')), defaultText, caches.join(QLatin1Char(' ')));
}

// The rows fill %1 with the rejected word exactly as it was typed; for an empty level the message
// shows two quotes with nothing between them.
const QString kBadLevel = QStringLiteral(
  "Error: invalid log level '%1'. Valid levels: debug, info, warn, error, fatal\n");
}

// Lets a test table carry a Setup in a column and QFETCH take it out again. The macro has to stand
// at global scope, so it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Setup)

class TestCommandLine : public QObject
{
  Q_OBJECT

private:
  // Expected texts too long for a table row. initTestCase() fills both, and expand() puts them in
  // place of {help} and {licenses}.
  QString m_help;
  QString m_licenses;

  // Fills in what is unknown while the tables are built: the data functions run before a row's
  // temporary folder exists, so they write {config} and {root}. With root /tmp/x,
  // "{root}/missing/cfg" becomes "/tmp/x/missing/cfg". Used for arguments as well as for expected
  // output.
  QString expand(QString text, const Fixture& f) const
  {
    text.replace(QStringLiteral("{help}"), m_help);
    text.replace(QStringLiteral("{licenses}"), m_licenses);
    text.replace(QStringLiteral("{config}"), f.config);
    text.replace(QStringLiteral("{root}"), f.root);
    return text;
  }

private Q_SLOTS:
  // A failure here makes Qt Test leave out the test functions, which is wanted: without the help
  // and licence texts the rows that refer to them would compare against nothing useful.
  void initTestCase()
  {
    QTemporaryDir dir;
    const RunResult help = run(QStringLiteral(ZEPHYRION_BIN), {QStringLiteral("--help")},
                               sandboxEnvironment(dir.path()));
    QCOMPARE(help.exitCode, 0);
    m_help = help.out;
    // The expected text comes from the source tree rather than from the program, so comparing the
    // two also shows that the built-in resource is current. The added newline is the one that the
    // program's answer ends with.
    m_licenses = QString::fromLocal8Bit(readFile(QStringLiteral(ZEPHYRION_SOURCE_DIR "/resources/misc/licenses.txt"))) +
                 QLatin1Char('\n');
    // Guards against an unread file: with empty content m_licenses would be a lone newline and the
    // later comparisons would say nothing about the licences.
    QVERIFY(m_licenses.contains(QStringLiteral("GNU Lesser General Public License")));
  }

  // Each row names a prepared disk, the arguments, the exact text on both output streams, the exit
  // code and the disk state afterwards as describe() words it. Since the state is always given in
  // full, a refused command also has to prove that it changed nothing.
  void commands_data()
  {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("state");

    // Leaves even the config folder unmade. Paired with the state text in empty below, it shows
    // that an answer or a refusal created neither a profile nor a default.
    const Setup none = [](Fixture&) { return true; };
    const Setup workDefault = [](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.setDefault('a');
      return true;
    };
    // The default is b although a has the lower id, so a wrong fall-back to the first profile
    // would show up in the state.
    const Setup workHomeDefaultHome = [](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.profile('b', QStringLiteral("Home"));
      f.setDefault('b');
      return true;
    };
    const QString empty = QStringLiteral("profiles:  | default: none | cache: ");
    const QString cfg = QStringLiteral("--config-dir");
    // A placeholder, not a path: commands() expands it for each row. The folder's parent is the
    // existing temporary folder, so the check for a missing parent does not get in the way.
    const QString c = QStringLiteral("{config}");

    // Refusals.
    QTest::newRow("unknown option") << none << QStringList{cfg, c, QStringLiteral("--bogus")} << QString()
                                    << QStringLiteral("Zephyrion: Unknown option 'bogus'.\n") << 1 << empty;
    QTest::newRow("missing value") << none << QStringList{cfg, c, QStringLiteral("--profile")} << QString()
                                   << QStringLiteral("Zephyrion: Missing value after '--profile'.\n") << 1 << empty;
    QTest::newRow("config-dir parent missing")
      << none << QStringList{cfg, QStringLiteral("{root}/missing/cfg"), QStringLiteral("--list-profiles")} << QString()
      << QStringLiteral("Config directory parent does not exist: {root}/missing\n") << 1 << empty;
    // An empty argument does count as a value, so the parser accepts it and the refusal comes from
    // the profile command. Leaving the value out altogether ends in the parser's own message, as
    // in the row for a missing value. The next row covers the spelling with "=" and nothing behind
    // it.
    QTest::newRow("create with empty name")
      << none << QStringList{cfg, c, QStringLiteral("--create-profile"), QString()} << QString()
      << QStringLiteral("Profile name is required\n") << 1 << empty;
    QTest::newRow("create with empty name after =")
      << none << QStringList{cfg, c, QStringLiteral("--create-profile=")} << QString()
      << QStringLiteral("Profile name is required\n") << 1 << empty;
    QTest::newRow("create with a name in use")
      << workDefault << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("Work")} << QString()
      << QStringLiteral("Profile already exists: Work\n") << 1
      << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("create with a slash in the name")
      << workDefault << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("a/b")} << QString()
      << QStringLiteral("Invalid profile name (no '/', '\\' or control characters): a/b\n") << 1
      << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("create with a backslash in the name")
      << none << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("a\\b")} << QString()
      << QStringLiteral("Invalid profile name (no '/', '\\' or control characters): a\\b\n") << 1 << empty;
    // The counterpart of the row with a name in use: "work" differs from "Work" by case alone and
    // is accepted. The new profile has an id made by the program, so it appears as "*".
    QTest::newRow("create is case-sensitive")
      << workDefault << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("work")}
      << QStringLiteral("Created profile: work\n") << QString() << 0
      << QStringLiteral("profiles: *=work a=Work | default: a | cache: * a");
    QTest::newRow("delete unknown") << workDefault
                                    << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("Nope")}
                                    << QString() << QStringLiteral("Profile not found: Nope\n") << 1
                                    << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("set default unknown") << workDefault
                                         << QStringList{cfg, c, QStringLiteral("--set-default-profile"),
                                                        QStringLiteral("Nope")}
                                         << QString() << QStringLiteral("Profile not found: Nope\n") << 1
                                         << QStringLiteral("profiles: a=Work | default: a | cache: a");
    // The default names profile f, which does not exist. A failed --profile must not take the
    // occasion to repair it, so the state still reads f.
    QTest::newRow("profile unknown leaves profiles.json alone")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           f.setDefault('f');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--profile"), QStringLiteral("Nope")} << QString()
      << QStringLiteral("Profile not found: Nope\n") << 1 << QStringLiteral("profiles: a=Work | default: f | cache: a");
    // Deletion covers the profile folder and the cache folder, and the locked file keeps the
    // second one alive. The row wants the failure reported with code 1 although the profile folder
    // is already gone: a is missing from the profiles but still listed under cache.
    QTest::newRow("delete that leaves a folder behind") << Setup([](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.profile('b', QStringLiteral("Home"));
      f.setDefault('b');
      return f.lockCache('a');
    }) << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("Work")}
                                                        << QString()
                                                        << QStringLiteral("Failed to delete profile: Work\n") << 1
                                                        << QStringLiteral("profiles: b=Home | default: b | cache: a b");
    // A bad log level is refused before any profile is created, chosen or written as the default.
    QTest::newRow("log level in capitals, first start")
      << none << QStringList{cfg, c, QStringLiteral("--log-level"), QStringLiteral("Error")} << QString()
      << kBadLevel.arg(QStringLiteral("Error")) << 1 << empty;
    QTest::newRow("log level empty") << workDefault
                                     << QStringList{cfg, c, QStringLiteral("--log-level="), QStringLiteral("--desktop")}
                                     << QString() << kBadLevel.arg(QString()) << 1
                                     << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("log level bad with --profile")
      << workHomeDefaultHome << QStringList{cfg,
                                            c,
                                            QStringLiteral("--profile"),
                                            QStringLiteral("Work"),
                                            QStringLiteral("--log-level"),
                                            QStringLiteral("warning")}
      << QString() << kBadLevel.arg(QStringLiteral("warning")) << 1
      << QStringLiteral("profiles: a=Work b=Home | default: b | cache: a b");
    // The same disk as in the startRule() row about a repaired default. There the start rewrites 9
    // to b; here the bad level stops the program first, so 9 must remain.
    QTest::newRow("log level bad leaves a default naming a missing profile")
      << Setup([](Fixture& f) {
           f.profile('c', QStringLiteral("Third"));
           f.profile('b', QStringLiteral("Second"));
           f.setDefault('9');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--log-level"), QStringLiteral("x")} << QString()
      << kBadLevel.arg(QStringLiteral("x")) << 1
      << QStringLiteral("profiles: b=Second c=Third | default: 9 | cache: b c");
    QTest::newRow("log level bad with a profile command") << workDefault
                                                          << QStringList{cfg,
                                                                         c,
                                                                         QStringLiteral("--create-profile"),
                                                                         QStringLiteral("Home"),
                                                                         QStringLiteral("--log-level"),
                                                                         QStringLiteral("loud")}
                                                          << QString() << kBadLevel.arg(QStringLiteral("loud")) << 1
                                                          << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("log level bad with a malformed profiles.json")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           f.rawDefault("{\"defaultProfile\": \"aaaa");
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--log-level"), QStringLiteral("x")} << QString()
      << kBadLevel.arg(QStringLiteral("x")) << 1
      << QStringLiteral("profiles: a=Work | default: raw:{\"defaultProfile\": \"aaaa | cache: a");

    // Answers and successful profile commands.
    QTest::newRow("list without profiles") << none << QStringList{cfg, c, QStringLiteral("--list-profiles")}
                                           << QStringLiteral("No profiles found.\n") << QString() << 0 << empty;
    // Created in the order b, c, a but listed as a, b, c, so neither the order of creation nor the
    // names (Home, Play, Work) decide the order. The default b carries the star.
    QTest::newRow("list in id order with the default marked")
      << Setup([](Fixture& f) {
           f.profile('b', QStringLiteral("Home"));
           f.profile('c', QStringLiteral("Play"));
           f.profile('a', QStringLiteral("Work"));
           f.setDefault('b');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--list-profiles")} << QStringLiteral("Work\nHome *\nPlay\n") << QString()
      << 0 << QStringLiteral("profiles: a=Work b=Home c=Play | default: b | cache: a b c");
    // The short option -l belongs to --licenses, not to --list-profiles. Both are given here, and
    // the list must not appear.
    QTest::newRow("licenses win over list")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Twin"));
           f.profile('b', QStringLiteral("Twin"));
           f.profile('c', QStringLiteral("Solo"));
           f.setDefault('b');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("-l"), QStringLiteral("--list-profiles")} << QString("{licenses}")
      << QString() << 0 << QStringLiteral("profiles: a=Twin b=Twin c=Solo | default: b | cache: a b c");
    // The default is b alone, yet both lines named Twin are expected to carry the star while Solo
    // does not. Anyone who changes the marking to go by id has to change this expectation too.
    QTest::newRow("list marks twins") << Setup([](Fixture& f) {
      f.profile('a', QStringLiteral("Twin"));
      f.profile('b', QStringLiteral("Twin"));
      f.profile('c', QStringLiteral("Solo"));
      f.setDefault('b');
      return true;
    }) << QStringList{cfg, c, QStringLiteral("--list-profiles")}
                                      << QStringLiteral("Twin *\nTwin *\nSolo\n") << QString() << 0
                                      << QStringLiteral("profiles: a=Twin b=Twin c=Solo | default: b | cache: a b c");
    QTest::newRow("list with a default naming a missing profile")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           f.setDefault('f');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--list-profiles")} << QStringLiteral("Work\n") << QString() << 0
      << QStringLiteral("profiles: a=Work | default: f | cache: a");
    // The create command is dropped without a word: nothing is made on disk and the exit code is
    // 0, because the list was answered.
    QTest::newRow("list wins over create")
      << none
      << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("X"), QStringLiteral("--list-profiles")}
      << QStringLiteral("No profiles found.\n") << QString() << 0 << empty;
    QTest::newRow("create") << workDefault
                            << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("Home")}
                            << QStringLiteral("Created profile: Home\n") << QString() << 0
                            << QStringLiteral("profiles: *=Home a=Work | default: a | cache: * a");
    // Creating a profile and choosing a default are separate steps. Here profiles.json stays
    // absent; the first row of startRule_data() shows that a start is what writes it.
    QTest::newRow("create the first profile writes no default")
      << none << QStringList{cfg, c, QStringLiteral("--create-profile"), QStringLiteral("Living Room")}
      << QStringLiteral("Created profile: Living Room\n") << QString() << 0
      << QStringLiteral("profiles: *=Living Room | default: none | cache: *");
    // The order of the arguments does not matter: --set-default-profile stands first, yet Work is
    // deleted and the default stays b.
    QTest::newRow("delete wins over set default") << workHomeDefaultHome
                                                  << QStringList{cfg,
                                                                 c,
                                                                 QStringLiteral("--set-default-profile"),
                                                                 QStringLiteral("Work"),
                                                                 QStringLiteral("--delete-profile"),
                                                                 QStringLiteral("Work")}
                                                  << QStringLiteral("Deleted profile: Work\n") << QString() << 0
                                                  << QStringLiteral("profiles: b=Home | default: b | cache: b");
    // c is created before b, so picking the oldest or the first one made would give c. The
    // expected new default is b, the lowest id left after a is gone.
    QTest::newRow("delete the default picks the lowest remaining id")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("A"));
           f.profile('c', QStringLiteral("C"));
           f.profile('b', QStringLiteral("B"));
           f.setDefault('a');
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("A")}
      << QStringLiteral("Deleted profile: A\n") << QString() << 0
      << QStringLiteral("profiles: b=B c=C | default: b | cache: b c");
    // With no profile left there is nothing to point the default at, and the file stays as it was.
    // It still names a, which the rule for a missing default has to cope with at the next start.
    QTest::newRow("delete the only profile keeps profiles.json")
      << workDefault << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("Work")}
      << QStringLiteral("Deleted profile: Work\n") << QString() << 0
      << QStringLiteral("profiles:  | default: a | cache: ");
    QTest::newRow("set default") << workHomeDefaultHome
                                 << QStringList{cfg, c, QStringLiteral("--set-default-profile"), QStringLiteral("Work")}
                                 << QStringLiteral("Default profile set to: Work\n") << QString() << 0
                                 << QStringLiteral("profiles: a=Work b=Home | default: a | cache: a b");
    // Three answers compete, and the disk state matters most: Work must still exist although its
    // deletion was asked for on the same command line.
    QTest::newRow("help wins over licenses and profile commands")
      << workDefault << QStringList{cfg,
                                    c,
                                    QStringLiteral("--licenses"),
                                    QStringLiteral("--delete-profile"),
                                    QStringLiteral("Work"),
                                    QStringLiteral("-h")}
      << QStringLiteral("{help}") << QString() << 0 << QStringLiteral("profiles: a=Work | default: a | cache: a");
    QTest::newRow("licenses win over profile commands")
      << workDefault
      << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("Work"), QStringLiteral("--licenses")}
      << QStringLiteral("{licenses}") << QString() << 0 << QStringLiteral("profiles: a=Work | default: a | cache: a");
    // The program's version is spelled out in the expected text, so this row has to change
    // together with it.
    QTest::newRow("version wins over help")
      << none << QStringList{cfg, c, QStringLiteral("--help"), QStringLiteral("--version")}
      << QStringLiteral("Zephyrion 2.0.0-dev\n") << QString() << 0 << empty;

    // Bad input on disk is survived and nothing is destroyed.
    const Setup malformedDefault = [](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.profile('b', QStringLiteral("Home"));
      f.rawDefault("{\"defaultProfile\": \"bbbb");
      return true;
    };
    // The damaged text begins like a reference to b, but a partial value must not count: no line
    // carries a star, and the file keeps its bytes even though it was read.
    QTest::newRow("malformed profiles.json is no default")
      << malformedDefault << QStringList{cfg, c, QStringLiteral("--list-profiles")} << QStringLiteral("Work\nHome\n")
      << QString() << 0
      << QStringLiteral("profiles: a=Work b=Home | default: raw:{\"defaultProfile\": \"bbbb | cache: a b");
    // Valid JSON with the number 7 where an id belongs. It counts as no default, and label() of
    // the resulting empty string leaves the gap after "default:" in the state.
    QTest::newRow("default with a non-string member") << Setup([](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.rawDefault("{\"defaultProfile\": 7}");
      return true;
    }) << QStringList{cfg, c, QStringLiteral("--list-profiles")}
                                                      << QStringLiteral("Work\n") << QString() << 0
                                                      << QStringLiteral("profiles: a=Work | default:  | cache: a");
    // Joined to the profiles folder, this value would lead to the existing folder of profile a.
    // The row demands that it is still not taken as the default, so an id has to be a plain folder
    // name and not a path.
    QTest::newRow("default that is not a profile folder name")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           f.rawDefault("{\"defaultProfile\": \"../profiles/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}");
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--list-profiles")} << QStringLiteral("Work\n") << QString() << 0
      << QStringLiteral("profiles: a=Work | default: ../profiles/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa | cache: a");
    // The profile stays in the list with an empty name, hence the bare newline before Home.
    // Dropping it would hide a folder that still exists.
    QTest::newRow("malformed profile.json reads as an empty name")
      << Setup([](Fixture& f) {
           f.rawProfile('a', "{\"name\": \"Wo");
           f.profile('b', QStringLiteral("Home"));
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--list-profiles")} << QStringLiteral("\nHome\n") << QString() << 0
      << QStringLiteral("profiles: a=? b=Home | default: none | cache: a b");
    // JSON has no comments, so Qt's parser rejects the whole file and the name in it does not
    // count. Deleting "Work" then finds nothing, and the folder stays where it is.
    QTest::newRow("profile.json with comment lines is not JSON")
      << Setup([](Fixture& f) {
           f.rawProfile('a', "// written by hand\n{\n  // the name\n  \"name\": \"Work\"\n}\n");
           return true;
         })
      << QStringList{cfg, c, QStringLiteral("--delete-profile"), QStringLiteral("Work")} << QString()
      << QStringLiteral("Profile not found: Work\n") << 1 << QStringLiteral("profiles: a=? | default: none | cache: a");
    // The output is an empty name followed by the star: being the default depends on the id, which
    // is intact, and not on a readable name.
    QTest::newRow("profile.json holding a number as name") << Setup([](Fixture& f) {
      f.rawProfile('a', "{\"name\": 5}");
      f.setDefault('a');
      return true;
    }) << QStringList{cfg, c, QStringLiteral("--list-profiles")}
                                                           << QStringLiteral(" *\n") << QString() << 0
                                                           << QStringLiteral("profiles: a=? | default: a | cache: a");
    // A folder named profile.json exists but cannot be read as a file. The profile then has an
    // empty name, and an empty --set-default-profile selects it, whereas --create-profile refuses
    // an empty name. No cache folder was made for a, so the state lists b alone there.
    QTest::newRow("unreadable profile.json") << Setup([](Fixture& f) {
      f.profile('b', QStringLiteral("Home"));
      QDir().mkpath(f.profileDir('a') + QStringLiteral("/profile.json"));
      return true;
    }) << QStringList{cfg, c, QStringLiteral("--set-default-profile"), QString()}
                                             << QStringLiteral("Default profile set to: \n") << QString() << 0
                                             << QStringLiteral("profiles: a=? b=Home | default: a | cache: b");
  }

  // Runs the real program once per row in a fresh sandbox. The steps are fixed: build the disk,
  // expand the arguments, run, and then compare the output before the disk.
  void commands()
  {
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    QFETCH(QString, state);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f;
    f.root = dir.path();
    f.config = dir.path() + QStringLiteral("/cfg");
    // Must agree with the place where sandboxEnvironment() sends the program's cache, because
    // --config-dir moves the profiles but not the cache.
    f.cache = dir.path() + QStringLiteral("/xdg-cache/Zephyrion/profiles");
    // QCOMPARE, QVERIFY and QSKIP leave the function early, so the unlocking sits in a destructor.
    // The object is declared after dir and is therefore destroyed before it; the other way round,
    // the temporary folder would try to delete a file that is still immutable.
    struct Unlock
    {
      Fixture& f;
      ~Unlock() { f.unlock(); }
    } unlock{f};
    if (!setup(f))
      QSKIP("The fixture needs chattr to make a file that even root cannot remove");

    for (QString& arg : args)
      arg = expand(arg, f);
    const RunResult result = run(QStringLiteral(ZEPHYRION_BIN), args, sandboxEnvironment(dir.path()));

    // Checked first, because the exit code and the output of a crashed process would only give a
    // misleading difference.
    QVERIFY(!result.crashed);
    QCOMPARE(result.out, expand(out, f));
    QCOMPARE(result.err, expand(err, f));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(describe(f), state);
    // Nothing of a profile command ever lands in the per-user data folder.
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/xdg-data/Zephyrion/profiles")));
  }

  // The profile a start chooses and what that leaves on disk, from the start-up step itself: the program
  // would go on to open a window from here.
  void startRule_data()
  {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("state");

    QTest::newRow("first start creates the default profile")
      << Setup([](Fixture&) { return true; }) << QStringList() << QStringLiteral("Activated profile: \"Default\"\n")
      << QStringLiteral("profiles: *=Default | default: * | cache: *");
    // --profile is a choice for this one start. Work becomes active, but profiles.json goes on
    // naming b.
    QTest::newRow("--profile keeps the default") << Setup([](Fixture& f) {
      f.profile('a', QStringLiteral("Work"));
      f.profile('b', QStringLiteral("Home"));
      f.setDefault('b');
      return true;
    }) << QStringList{QStringLiteral("--profile"), QStringLiteral("Work")}
                                                 << QStringLiteral("Activated profile: \"Work\"\n")
                                                 << QStringLiteral("profiles: a=Work b=Home | default: b | cache: a b");
    // No profile has the id 9. The lowest existing id takes its place, which is b although c was
    // created first, and the choice is written back to profiles.json.
    QTest::newRow("a default naming a missing profile is repaired")
      << Setup([](Fixture& f) {
           f.profile('c', QStringLiteral("Third"));
           f.profile('b', QStringLiteral("Second"));
           f.setDefault('9');
           return true;
         })
      << QStringList() << QStringLiteral("Activated profile: \"Second\"\n")
      << QStringLiteral("profiles: b=Second c=Third | default: b | cache: b c");
    // The fragment "bbbb" is not used as a hint: the choice falls on a, the lowest id, and not on
    // b. The two log lines also fix the order, with the warning about the file before the
    // activation.
    QTest::newRow("malformed profiles.json is rewritten")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           f.profile('b', QStringLiteral("Home"));
           f.rawDefault("{\"defaultProfile\": \"bbbb");
           return true;
         })
      << QStringList()
      << QStringLiteral("Could not read \"{config}/profiles.json\" (unterminated string); it is written anew, the old "
                        "content is kept as \"{config}/profiles.json.broken\"\nActivated profile: \"Work\"\n")
      << QStringLiteral("profiles: a=Work b=Home | default: a | cache: a b");
    // A folder in the place of profiles.json cannot be replaced by a file. The start reports that
    // and still activates Work, so a default that cannot be saved must not stop the program.
    QTest::newRow("unreadable profiles.json is left as it is")
      << Setup([](Fixture& f) {
           f.profile('a', QStringLiteral("Work"));
           return QDir().mkpath(f.config + QStringLiteral("/profiles.json"));
         })
      << QStringList()
      << QStringLiteral("Could not write \"{config}/profiles.json\" - \"Filename refers to a directory\"\n"
                        "Activated profile: \"Work\"\n")
      << QStringLiteral("profiles: a=Work | default: dir | cache: a");
    // Each entry misses the form of an id in one way: capital letters, 31 or 33 digits, a plain
    // word, or a file instead of a folder. The folder of capitals even holds a valid profile.json
    // and would come first in the order, so a loose check would activate "Fake". Nothing is
    // removed, and only c gets a cache folder.
    QTest::newRow("folders that are not profiles are ignored and kept")
      << Setup([](Fixture& f) {
           const QString profiles = f.config + QStringLiteral("/profiles/");
           QDir().mkpath(profiles + QString(32, QLatin1Char('A')));
           QDir().mkpath(profiles + QString(31, QLatin1Char('d')));
           QDir().mkpath(profiles + QString(33, QLatin1Char('d')));
           QDir().mkpath(profiles + QStringLiteral("notes"));
           writeFile(profiles + fixtureId('e'), "a file, not a folder");
           f.profile('c', QStringLiteral("Real"));
           writeFile(profiles + QString(32, QLatin1Char('A')) + QStringLiteral("/profile.json"),
                     "{\"name\": \"Fake\"}");
           return true;
         })
      << QStringList() << QStringLiteral("Activated profile: \"Real\"\n")
      << QStringLiteral("profiles: %1=Fake c=Real %2=- %3=- eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee(file) notes=- | "
                        "default: c | cache: c")
           .arg(QString(32, QLatin1Char('A')), QString(31, QLatin1Char('d')), QString(33, QLatin1Char('d')));
  }

  // Works inside the test process, not in a started program, so the path overrides and the
  // ProfileManager instance are shared by the rows and have to be set anew each time.
  void startRule()
  {
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(QString, messages);
    QFETCH(QString, state);

    QTemporaryDir dir;
    Fixture f;
    f.root = dir.path();
    f.config = dir.path() + QStringLiteral("/cfg");
    // One level below the cache override set further down, which is where the profile folders are
    // expected.
    f.cache = dir.path() + QStringLiteral("/cache/profiles");
    QVERIFY(setup(f));
    // No profile of an earlier row stays active (an active profile is not activated again).
    AppPaths::setDataDirOverride(dir.path() + QStringLiteral("/before"));
    // While the active profile is reset, both overrides point to a folder outside the fixture, so
    // whatever the reset might write cannot appear in describe(). Only then do they move to the
    // fixture's own folders.
    AppPaths::setCacheDirOverride(dir.path() + QStringLiteral("/before"));
    ProfileManager::instance()->setActiveProfile(Profile());
    AppPaths::setDataDirOverride(f.config);
    AppPaths::setCacheDirOverride(dir.path() + QStringLiteral("/cache"));

    QCommandLineParser parser;
    parser.addVersionOption();
    CommandLine::addOptions(parser);
    // parse() merely reports success or failure, whereas process() would answer --version or an
    // error by ending the test itself. The first list entry is taken as the program name, so
    // without "zephyrion" the first real argument would be swallowed.
    QVERIFY(parser.parse(QStringList{QStringLiteral("zephyrion")} + args));
    std::optional<int> code;
    QString logged;
    {
      LogCapture log;
      code = CommandLine::chooseProfile(parser);
      for (const QString& line : log.lines())
        logged += line + QLatin1Char('\n');
    }
    // An empty optional means "go on starting". A number would be an exit code, as with the 0 that
    // answerHelpAndLicenses() returns further down.
    QCOMPARE(code, std::optional<int>());
    QCOMPARE(logged, expand(messages, f));
    QCOMPARE(describe(f), state);
    QVERIFY(ProfileManager::instance()->hasActiveProfile());
  }

  // Works on the help text fetched once by initTestCase() and looks at its structure: the usage
  // line, the one heading, and the exact list of options in order.
  void helpText()
  {
    // Help is answered after the temporary application object is gone; the usage line still names us.
    QVERIFY2(m_help.startsWith(QStringLiteral("Usage: zephyrion [options]\n")), qPrintable(m_help.left(80)));
    QVERIFY(m_help.contains(QStringLiteral("\n\nProfile Options:\n  --profile <name>")));
    QCOMPARE(m_help.count(QStringLiteral("Profile Options:")), 1);

    QStringList names;
    // Finds the option lines: two spaces, an optional short form such as "-l, ", then the long
    // name in group 2. MultilineOption lets ^ match at the start of each line. From "  -l,
    // --licenses" it takes "licenses"; deeper indented description text does not match, even if it
    // mentions an option.
    static const QRegularExpression option(QStringLiteral("^  (?:-(\\w), )?--([\\w-]+)"),
                                           QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(m_help); it.hasNext();)
      names << it.next().captured(2);
    // The order counts as well as the names. A new, removed or moved option has to be entered here
    // at its place in the help text.
    const QStringList expected = {
      QStringLiteral("version"),
      QStringLiteral("help"),
      QStringLiteral("licenses"),
      QStringLiteral("desktop"),
      QStringLiteral("tv"),
      QStringLiteral("windowed"),
      QStringLiteral("fullscreen"),
      QStringLiteral("disable-gpu"),
      QStringLiteral("ignore-certificate-errors"),
      QStringLiteral("scale-factor"),
      QStringLiteral("remote-debugging-port"),
      QStringLiteral("platform"),
      QStringLiteral("config-dir"),
      QStringLiteral("log-level"),
      QStringLiteral("profile"),
      QStringLiteral("set-default-profile"),
      QStringLiteral("list-profiles"),
      QStringLiteral("delete-profile"),
      QStringLiteral("create-profile"),
    };
    QCOMPARE(names, expected);
    // The heading stands right after the last general option, so every profile option is under it.
    QVERIFY(m_help.indexOf(QStringLiteral("Profile Options:")) > m_help.indexOf(QStringLiteral("--log-level")));
    QVERIFY(m_help.contains(QStringLiteral("  --scale-factor <scale>")));
    QVERIFY(m_help.contains(QStringLiteral("  --create-profile <name>")));
  }

  // An override folder that cannot be made falls back to the per-user folder, warns, and harms nothing.
  void configDirThatCannotBeCreated()
  {
    QTemporaryDir dir;
    // A plain file stands where the config folder should go. Its parent exists, so the refusal for
    // a missing parent does not apply and the program reaches the point of creating the folder,
    // which must fail.
    const QString blocker = dir.path() + QStringLiteral("/blocker");
    QVERIFY(writeFile(blocker, "not a folder"));

    const QProcessEnvironment env = sandboxEnvironment(dir.path());
    const RunResult created = run(
      QStringLiteral(ZEPHYRION_BIN),
      {QStringLiteral("--config-dir"), blocker, QStringLiteral("--create-profile"), QStringLiteral("Fallback")}, env);
    QCOMPARE(created.exitCode, 0);
    QCOMPARE(created.out, QStringLiteral("Created profile: Fallback\n"));
    QVERIFY2(created.err.startsWith(QStringLiteral("Failed to create override directory: \"%1\"\n").arg(blocker)),
             qPrintable(created.err));
    // The warning may come more than once in a run, so its number is not fixed. It has to equal
    // the number of lines, which leaves no room for a different message.
    QCOMPARE(created.err.count(QStringLiteral("Failed to create override directory:")),
             created.err.count(QLatin1Char('\n')));
    QCOMPARE(readFile(blocker), QByteArray("not a folder"));

    // The second run shares the environment of the first and so falls back to the same per-user
    // folder. Finding "Fallback" there shows that the profile was really stored and can be found
    // again under the same conditions.
    const RunResult listed = run(QStringLiteral(ZEPHYRION_BIN),
                                 {QStringLiteral("--config-dir"), blocker, QStringLiteral("--list-profiles")}, env);
    QCOMPARE(listed.out, QStringLiteral("Fallback\n"));
    QCOMPARE(QDir(dir.path() + QStringLiteral("/xdg-data/Zephyrion/profiles"))
               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
               .size(),
             1);
  }

  // Portable mode is decided by a marker beside the executable, so the program runs from a copy.
  void portableMode_data()
  {
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("markerIsFolder");
    QTest::addColumn<bool>("withConfigDir");
    QTest::newRow("none") << QString() << false << false;
    QTest::newRow("portable.txt") << QStringLiteral("portable.txt") << false << false;
    QTest::newRow("portable folder") << QStringLiteral("portable") << true << false;
    QTest::newRow("portable with config-dir") << QStringLiteral("portable.txt") << false << true;
  }

  // Checks where the data and the cache of a new profile land. An empty marker stands for normal
  // mode; the marker file is written without content, so its presence alone has to be enough.
  void portableMode()
  {
    QFETCH(QString, marker);
    QFETCH(bool, markerIsFolder);
    QFETCH(bool, withConfigDir);

    QTemporaryDir dir;
    const QString app = dir.path() + QStringLiteral("/app");
    QVERIFY(QDir().mkpath(app));
    const QString program = app + QStringLiteral("/zephyrion");
    // The copy gets a folder of its own, so the marker and the data and cache folders beside it do
    // not touch the build folder. QFile::copy takes the permissions along, which keeps the copy
    // executable.
    QVERIFY(QFile::copy(QStringLiteral(ZEPHYRION_BIN), program));
    if (!marker.isEmpty())
      QVERIFY(markerIsFolder ? QDir().mkpath(app + QLatin1Char('/') + marker)
                             : writeFile(app + QLatin1Char('/') + marker, QByteArray()));

    QStringList args;
    const QString configDir = dir.path() + QStringLiteral("/elsewhere");
    if (withConfigDir)
      args << QStringLiteral("--config-dir") << configDir;
    args << QStringLiteral("--create-profile") << QStringLiteral("P");
    const RunResult result = run(program, args, sandboxEnvironment(dir.path()));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("Created profile: P\n"));

    const bool portable = !marker.isEmpty();
    // The message names the portable data folder even when --config-dir sends the data elsewhere.
    QCOMPARE(result.err, portable ? QStringLiteral("Portable mode enabled, data: \"%1/data\"\n").arg(app) : QString());

    // A folder that does not exist gives an empty list and so counts as 0, which lets the same
    // helper check the places that must stay unused.
    auto profilesIn = [](const QString& path) {
      return QDir(path + QStringLiteral("/profiles")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const QString userData = dir.path() + QStringLiteral("/xdg-data/Zephyrion");
    const QString userCache = dir.path() + QStringLiteral("/xdg-cache/Zephyrion");
    // --config-dir outranks portable mode for the data, but the cache follows portable mode alone.
    // With both given, the data is in elsewhere and the cache in app/cache.
    const QString expectedData = withConfigDir ? configDir : portable ? app + QStringLiteral("/data") : userData;
    const QString expectedCache = portable ? app + QStringLiteral("/cache") : userCache;
    QCOMPARE(profilesIn(expectedData), 1);
    QCOMPARE(profilesIn(expectedCache), 1);
    // The profile must not turn up in a second place. For the row with both settings, the per-user
    // data, the per-user cache and app/data each have to hold no profile.
    for (const QString& other :
         {userData, userCache, app + QStringLiteral("/data"), app + QStringLiteral("/cache"), configDir})
    {
      if (other != expectedData && other != expectedCache)
        QCOMPARE(profilesIn(other), 0);
    }
  }

  // The environment for Qt and the browser engine, from a parser holding the program's options.
  void environment_data()
  {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("debugging");

    const QString inherited = QStringLiteral("inherited");
    QTest::newRow("nothing given") << QStringList{} << inherited << inherited << inherited << inherited;
    QTest::newRow("scale auto") << QStringList{QStringLiteral("--scale-factor"), QStringLiteral("auto")} << inherited
                                << inherited << inherited << inherited;
    QTest::newRow("scale none") << QStringList{QStringLiteral("--scale-factor=none")} << inherited << inherited
                                << inherited << inherited;
    // An empty value counts like auto and none and leaves the variable untouched. The comparison
    // is case-sensitive, as the next row shows: "Auto" is no keyword and is passed on as it
    // stands.
    QTest::newRow("scale empty") << QStringList{QStringLiteral("--scale-factor=")} << inherited << inherited
                                 << inherited << inherited;
    QTest::newRow("scale Auto is passed on") << QStringList{QStringLiteral("--scale-factor=Auto")}
                                             << QStringLiteral("Auto") << inherited << inherited << inherited;
    QTest::newRow("scale 1.5") << QStringList{QStringLiteral("--scale-factor"), QStringLiteral("1.5")}
                               << QStringLiteral("1.5") << inherited << inherited << inherited;
    QTest::newRow("platform default") << QStringList{QStringLiteral("--platform"), QStringLiteral("default")}
                                      << inherited << inherited << inherited << inherited;
    QTest::newRow("platform xcb") << QStringList{QStringLiteral("--platform"), QStringLiteral("xcb")} << inherited
                                  << QStringLiteral("xcb") << inherited << inherited;
    // The flag takes the place of the inherited value and is not appended to it, so the expected
    // text is the flag alone.
    QTest::newRow("certificate errors") << QStringList{QStringLiteral("--ignore-certificate-errors")} << inherited
                                        << inherited << QStringLiteral("--ignore-certificate-errors") << inherited;
    // "9x" is no number, and still it is handed on unchanged: the value is not checked at this
    // point.
    QTest::newRow("remote debugging") << QStringList{QStringLiteral("--remote-debugging-port"), QStringLiteral("9x")}
                                      << inherited << inherited << inherited << QStringLiteral("9x");
    QTest::newRow("everything") << QStringList{QStringLiteral("--scale-factor=2"),
                                               QStringLiteral("--platform=offscreen"),
                                               QStringLiteral("--ignore-certificate-errors"),
                                               QStringLiteral("--remote-debugging-port=9222")}
                                << QStringLiteral("2") << QStringLiteral("offscreen")
                                << QStringLiteral("--ignore-certificate-errors") << QStringLiteral("9222");
  }

  void environment()
  {
    QFETCH(QStringList, args);
    QFETCH(QString, scale);
    QFETCH(QString, platform);
    QFETCH(QString, flags);
    QFETCH(QString, debugging);

    // The order matters, since got[] below and the four comparisons refer to these names by index.
    const char* names[] = {"QT_SCALE_FACTOR", "QT_QPA_PLATFORM", "QTWEBENGINE_CHROMIUM_FLAGS",
                           "QTWEBENGINE_REMOTE_DEBUGGING"};
    // The variables belong to the whole test process, so their values are kept and put back.
    // Presetting them to "inherited" makes an untouched variable distinguishable from one that was
    // emptied or removed.
    QHash<QByteArray, QByteArray> saved;
    for (const char* name : names)
    {
      saved.insert(name, qgetenv(name));
      qputenv(name, "inherited");
    }

    QCommandLineParser parser;
    parser.addVersionOption();
    CommandLine::addOptions(parser);
    QVERIFY(parser.parse(QStringList{QStringLiteral("zephyrion")} + args));
    // No settings file exists for this process, so no stored zoom setting adds a flag.
    CommandLine::setQtEnvironment(parser);
    CommandLine::setBrowserEngineEnvironment(parser);

    // The results are copied out first and the environment is restored before anything is
    // compared: a failing QCOMPARE returns at once and would otherwise leave the changed values to
    // later rows.
    const QString got[] = {qEnvironmentVariable(names[0]), qEnvironmentVariable(names[1]),
                           qEnvironmentVariable(names[2]), qEnvironmentVariable(names[3])};
    for (const char* name : names)
    {
      // qgetenv() gives a null array for a variable that was not set and an empty one for a
      // variable set to nothing. Testing isNull() keeps that difference, so an unset variable is
      // removed again and not left behind as empty.
      if (saved.value(name).isNull())
        qunsetenv(name);
      else
        qputenv(name, saved.value(name));
    }
    QCOMPARE(got[0], scale);
    QCOMPARE(got[1], platform);
    QCOMPARE(got[2], flags);
    QCOMPARE(got[3], debugging);
  }

  // The licence answer prints the resource as it stands; without the resource it says so and still succeeds.
  void licenses()
  {
    QTemporaryDir dir;
    const RunResult result = run(QStringLiteral(ZEPHYRION_BIN), {QStringLiteral("-l")}, sandboxEnvironment(dir.path()));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, m_licenses);
    // Guards the content itself, because the comparison above would also pass if a library were
    // dropped from the source file. The name is given as the message, so a failure tells which one
    // is missing.
    for (const char* library : {"Qt 6", "libmpv", "FFmpeg", "libass", "libplacebo"})
      QVERIFY2(result.out.contains(QLatin1String(library)), library);
  }

  // Without the resource the answer says so on standard error and still ends with code 0.
  void licensesWithoutTheResource()
  {
    QTemporaryDir dir;
    QCommandLineParser parser;
    parser.addVersionOption();
    CommandLine::addOptions(parser);
    QVERIFY(parser.parse({QStringLiteral("zephyrion"), QStringLiteral("--licenses")}));

    Q_CLEANUP_RESOURCE(zephyrion_resources);
    std::optional<int> code;
    QString err;
    {
      StderrCapture capture(dir.path() + QStringLiteral("/stderr"));
      code = CommandLine::answerHelpAndLicenses(parser);
      err = capture.stop();
    }
    // Registered again before the first comparison, because a failing one returns early and would
    // leave the process without the resource. The last check confirms that it is back.
    Q_INIT_RESOURCE(zephyrion_resources);

    QCOMPARE(code, std::optional<int>(0));
    QCOMPARE(err, QStringLiteral("Error: Could not open license file\n"));
    QVERIFY(QFile::exists(QStringLiteral(":/misc/licenses.txt")));
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included here
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
