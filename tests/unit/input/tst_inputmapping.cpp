/*
 * Checks how InputMapping turns a source name and a key id into a list of actions, both with the
 * built-in JSON maps and with user maps that the tests write to disk. A source name is matched
 * against the idmatcher patterns, which lead to a map by its name, and the key id is then matched
 * against that map's key patterns. Tests therefore write their files first, call reloadAllMaps()
 * next and look keys up last. The profile folder and the captured log live for the whole run and
 * are emptied before each test and data row. The last test leaves the reload to the folder
 * watching and waits for the signal instead.
 */
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "InputTestProfile.h"
#include "support/LogCapture.h"
#include "input/InputMapping.h"

namespace
{
// Builds the value expected for an action that differs by press length: shortLong("back", "exit")
// gives a map with "short" set to "back" and "long" set to "exit". QVariantMap compares by key, so
// the order of the two members does not matter.
QVariantMap shortLong(const QString& shortAction, const QString& longAction)
{
  return {{"short", shortAction}, {"long", longAction}};
}

// Works for disk files and for ":/" resource paths alike. A file that cannot be opened reads as
// empty, so a missing copy differs from any resource that has content.
QByteArray readAll(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

// The lookup tests each build their own InputMapping, so what one could pass on to the next is the
// files on disk and the captured log, which init() clears.
class TestInputMapping : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void builtinMaps_data();
  void builtinMaps();
  void unmatchedSourceLogsEachLookup();
  void examplesAreFreshCopies();

  void brokenUserMapIsSkipped_data();
  void brokenUserMapIsSkipped();
  void invalidKeyPatternLeavesOtherKeys();
  void commentLinesBetweenMembersLoad();
  void onlyJsonFilesDirectlyInTheFolderLoad();
  void userMapTakesOverBuiltinName();
  void userMapTakesOverBuiltinIdmatcher();
  void keyPatternsAreAnchoredAtTheEnds_data();
  void keyPatternsAreAnchoredAtTheEnds();
  void folderChangesReload();

private:
  // Owned by this class: created in initTestCase(), deleted in cleanupTestCase(), and used by
  // every test in between.
  InputTestProfile* m_profile = nullptr;
  LogCapture* m_log = nullptr;
};

void TestInputMapping::initTestCase()
{
  m_profile = new InputTestProfile;
  m_log = new LogCapture(LogCapture::PassOn::All);
}

void TestInputMapping::cleanupTestCase()
{
  // Taken down in the reverse order of creation, so the profile outlasts the log capture.
  delete m_log;
  m_log = nullptr;
  delete m_profile;
}

// Qt Test calls this before every data row too, not just once for each test function. Without it,
// a bad.json from one row would still be loaded in the next, and its warning would be counted
// there as well.
void TestInputMapping::init()
{
  m_profile->clearUserMaps();
  m_log->clear();
}

// Each row is one lookup. An expected list has one entry for each matching pattern, in the order
// they are walked, and an empty list means that nothing matched.
void TestInputMapping::builtinMaps_data()
{
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QVariantList>("expected");

  // Keyboard: several patterns can match one key id; they are walked in sorted key order.
  QTest::newRow("letter and its action") << "Keyboard"
                                         << "A" << QVariantList{"A", "cycle_audio"};
  // The letter inside the key id reaches the action: Shift+A gives "jump+A" as well as the plain
  // "A", one entry from each of two patterns.
  QTest::newRow("shifted letter jumps") << "Keyboard"
                                        << "Shift+A" << QVariantList{"A", "jump+A"};
  QTest::newRow("letter with host action") << "Keyboard"
                                           << "I" << QVariantList{"I", "host:toggleDebug"};
  QTest::newRow("ctrl letter only") << "Keyboard"
                                    << "Ctrl+P" << QVariantList{"pause"};
  // Here a single pattern matches and its action is itself a list, unlike the letter rows, where
  // two patterns add one entry each.
  QTest::newRow("space is a list") << "Keyboard"
                                   << "Space" << QVariantList{QVariantList{"space", "play_pause"}};
  QTest::newRow("esc is short/long") << "Keyboard"
                                     << "Esc" << QVariantList{shortLong("back", "exit")};
  QTest::newRow("shift arrow") << "Keyboard"
                               << "Shift+Left" << QVariantList{"left"};
  QTest::newRow("grouped alternation") << "Keyboard"
                                       << "Enter" << QVariantList{"enter"};
  QTest::newRow("alt return") << "Keyboard"
                              << "Alt+Return" << QVariantList{"host:fullscreen"};
  QTest::newRow("digit") << "Keyboard"
                         << "7" << QVariantList{"7"};
  QTest::newRow("punctuation") << "Keyboard"
                               << "Shift+:" << QVariantList{":"};
  // The C++ literal stands for one backslash character, which is the whole key id.
  QTest::newRow("backslash key") << "Keyboard"
                                 << "\\" << QVariantList{"host:fullscreen"};
  QTest::newRow("plus key") << "Keyboard"
                            << "+" << QVariantList{"increase_volume"};
  QTest::newRow("setting command") << "Keyboard"
                                   << "Ctrl+Shift+A" << QVariantList{"host:cycle_setting main.alwaysOnTop"};
  QTest::newRow("media key") << "Keyboard"
                             << "Media Fast Forward" << QVariantList{"seek_forward"};
  QTest::newRow("play/pause toggle") << "Keyboard"
                                     << "Toggle Media Play/Pause" << QVariantList{"play_pause"};
  QTest::newRow("crash") << "Keyboard"
                         << "Ctrl+Alt+Shift+F1" << QVariantList{"host:crash!"};
  // The source is known but no key pattern fits, so the result is an empty list. Compare the
  // "empty action" row, where a pattern does fit and one empty string comes back.
  QTest::newRow("unknown key") << "Keyboard"
                               << "F5" << QVariantList{};
  // Source patterns may match anywhere in the name: "USB Keyboard 2" finds the keyboard map
  // although text stands before and after the word. Key patterns behave differently, see
  // keyPatternsAreAnchoredAtTheEnds().
  QTest::newRow("source pattern unanchored") << "USB Keyboard 2"
                                             << "Left" << QVariantList{"left"};

  // Game controllers: the three Xbox maps share a name, so all lead to the last loaded key table.
  QTest::newRow("xinput") << "XInput Gamepad"
                          << "KEY_BUTTON_7" << QVariantList{"host:fullscreen"};
  QTest::newRow("xbox one") << "Xbox One"
                            << "KEY_BUTTON_7" << QVariantList{"host:fullscreen"};
  QTest::newRow("xbox 360") << "XBOX360 pad"
                            << "KEY_BUTTON_7" << QVariantList{"host:fullscreen"};
  // An empty action still counts as a match, so the list holds one empty string and is not itself
  // empty.
  QTest::newRow("empty action") << "XInput Gamepad"
                                << "KEY_BUTTON_8" << QVariantList{""};
  QTest::newRow("windows right stick") << "Xbox One"
                                       << "KEY_AXIS_3_UP" << QVariantList{"increase_volume"};
  // A key that appears twice in the JSON object yields one entry, because a parsed object holds
  // one value for each member name.
  QTest::newRow("key written twice") << "XInput Gamepad"
                                     << "KEY_BUTTON_3" << QVariantList{"search"};
  // This source name fits two idmatchers that lead to the same map. Its key table is walked once
  // for each of them and the results are not merged, hence "enter" twice.
  QTest::newRow("two idmatchers, one map") << "XInput 360 Controller"
                                           << "KEY_BUTTON_0" << QVariantList{"enter", "enter"};
  QTest::newRow("ps4 short/long") << "PS4 Controller"
                                  << "KEY_BUTTON_1" << QVariantList{shortLong("back", "home")};
  QTest::newRow("dualshock examples unreachable") << "Wireless Controller"
                                                  << "KEY_BUTTON_1" << QVariantList{};

  // Remotes.
  QTest::newRow("roku digit") << "roku"
                              << "Lit_7" << QVariantList{"7"};
  QTest::newRow("roku letter") << "roku"
                               << "Lit_q" << QVariantList{"jump+q"};
  QTest::newRow("lirc digit") << "LIRC remote"
                              << "KEY_NUMERIC_7" << QVariantList{"7"};
  // Idmatchers are regular expressions, not wildcards: a star repeats the character before it,
  // possibly zero times, so the shortened name still has to find its map.
  QTest::newRow("lirc pattern star") << "LIR"
                                     << "KEY_OK" << QVariantList{"enter"};
  QTest::newRow("cec") << "CEC adapter"
                       << "KEY_GUIDE" << QVariantList{"guide"};
  QTest::newRow("wiimote") << "Wiimote 1"
                           << "KEY_BUTTON_10" << QVariantList{"enter"};
  QTest::newRow("apple remote long") << "AppleRemote"
                                     << "1" << QVariantList{shortLong("up", "cycle_audio")};
  QTest::newRow("universal remote") << "AppleRemote"
                                    << "154-6" << QVariantList{"host:suspend"};
  QTest::newRow("media keys") << "AppleMediaKeys"
                              << "KEY_PLAY_PAUSE" << QVariantList{"play_pause"};

  // The direct source carries the action itself; only the exact lower-case name does.
  QTest::newRow("direct") << "direct"
                          << "host:fullscreen" << QVariantList{"host:fullscreen"};
  // With a capital D the source is treated like any other name and has to match an idmatcher, so
  // the action text is not handed through.
  QTest::newRow("Direct goes through the maps") << "Direct"
                                                << "host:fullscreen" << QVariantList{};
}

void TestInputMapping::builtinMaps()
{
  QFETCH(QString, source);
  QFETCH(QString, key);
  QFETCH(QVariantList, expected);

  // A new object for each row, so the first lookup cannot be answered from what an earlier row
  // left in the cache.
  InputMapping mapping;
  QVERIFY(mapping.reloadAllMaps());
  QCOMPARE(mapping.actionsFor(source, key), expected);
  // Answered from the cache the second time, and the same without it.
  QCOMPARE(mapping.actionsFor(source, key), expected);
  QCOMPARE(mapping.actionsForUncached(source, key), expected);
}

// An empty answer must not silence the log on the second lookup. Each ignoreMessage() call stands
// for one message and fails the test if that message does not come, so two calls demand two
// messages. They have to be registered before the lookups that log them. The inner quotes belong
// to the text, since qDebug() prints a QString in quotes.
void TestInputMapping::unmatchedSourceLogsEachLookup()
{
  InputMapping mapping;
  mapping.reloadAllMaps();
  QTest::ignoreMessage(QtDebugMsg, "No match for: \"Toaster\"");
  QTest::ignoreMessage(QtDebugMsg, "No match for: \"Toaster\"");
  QCOMPARE(mapping.actionsFor("Toaster", "Left"), QVariantList());
  QCOMPARE(mapping.actionsFor("Toaster", "Left"), QVariantList());
}

// A reload has to overwrite what is already in the examples folder, so an altered roku.json is put
// there first. Every copy is then compared with its resource by content and by permissions. The
// mask 0x7077 leaves out the user digit, and the expected flags add up to 0x6064: read and write
// for owner and group, read for others. Resource files are themselves read-only, so the write bits
// cannot come from a plain copy of their permissions.
void TestInputMapping::examplesAreFreshCopies()
{
  QDir().mkpath(m_profile->examplesDir());
  const QString stale = m_profile->examplesDir() + "/roku.json";
  {
    // The inner scope closes the file, so the text is on disk before the reload replaces it.
    QFile file(stale);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("edited by the user");
  }

  InputMapping mapping;
  mapping.reloadAllMaps();

  QStringList builtin;
  QDirIterator it(":/inputmaps");
  while (it.hasNext())
  {
    const QFileInfo info(it.next());
    builtin.append(info.fileName());
    const QString copy = m_profile->examplesDir() + "/" + info.fileName();
    QCOMPARE(readAll(copy), readAll(info.filePath()));
    // The user bits mirror the owner bits for the running user; compare owner, group and others.
    QCOMPARE(QFile::permissions(copy) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ReadOther);
  }
  // The first count proves that the loop saw all the resources, as an empty resource folder would
  // pass it without one comparison. The second proves that the folder holds no file besides the
  // copies. Both numbers change when a built-in map is added or removed.
  QCOMPARE(builtin.size(), 13);
  QCOMPARE(QDir(m_profile->examplesDir()).entryList(QDir::Files).size(), 13);
}

// Each row is a bad.json with one defect and the start of the one warning it must cause. An empty
// warning text means that the file must be passed over without any warning.
void TestInputMapping::brokenUserMapIsSkipped_data()
{
  QTest::addColumn<QByteArray>("contents");
  QTest::addColumn<QString>("warning");

  QTest::newRow("not json") << QByteArray(R"json({ "name": "Bad", "idmatcher": "BadSource", )json")
                            << "Failed to parse input mapping file:";
  // A comment is accepted only on a line of its own, see commentLinesBetweenMembersLoad(). After a
  // value it stays in the text, and the JSON parser refuses it.
  QTest::newRow("comment after a value")
    << QByteArray("{\n\"name\": \"Bad\", // note\n\"idmatcher\": \"BadSource\",\n\"mapping\": {\"K\": \"bad\"}\n}\n")
    << "Failed to parse input mapping file:";
  QTest::newRow("not an object") << QByteArray(R"([{"name": "Bad"}])") << "Wrong format for file:";
  QTest::newRow("no name") << QByteArray(R"({"idmatcher": "BadSource", "mapping": {"K": "bad"}})")
                           << "Missing elements 'name' from mapping file:";
  // A map without an idmatcher is the one defect here that is skipped silently.
  QTest::newRow("no idmatcher") << QByteArray(R"({"name": "Bad", "mapping": {"K": "bad"}})") << QString();
  QTest::newRow("no mapping") << QByteArray(R"({"name": "Bad", "idmatcher": "BadSource"})")
                              << "Missing element 'mapping' from mapping file:";
  // The unclosed parenthesis makes the pattern an invalid regular expression. This warning names
  // the pattern and not the file.
  QTest::newRow("invalid idmatcher") << QByteArray(
                                          R"({"name": "Bad", "idmatcher": "BadSource(", "mapping": {"K": "bad"}})")
                                     << "Could not compile pattern: \"BadSource(\"";
}

// A bad file may cost only its own map: the good user map beside it and the built-in maps have to
// work as before.
void TestInputMapping::brokenUserMapIsSkipped()
{
  QFETCH(QByteArray, contents);
  QFETCH(QString, warning);

  QVERIFY(m_profile->writeUserMap("bad.json", contents));
  const QByteArray map1 = R"json({"name": "Good", "idmatcher": "GoodSource", "mapping": {"K": "good"}})json";
  QVERIFY(m_profile->writeUserMap("good.json", map1));
  InputMapping mapping;
  mapping.reloadAllMaps();

  QCOMPARE(mapping.actionsFor("BadSource", "K"), QVariantList());
  QCOMPARE(mapping.actionsFor("GoodSource", "K"), QVariantList{"good"});
  QCOMPARE(mapping.actionsFor("Keyboard", "Left"), QVariantList{"left"});

  // Two filters are needed because some warnings name the file and others only the pattern. A
  // single line with both texts would be listed twice and break the count of one below. The "No
  // match for" message about BadSource does not get in here, as it is a debug message.
  const QStringList aboutBadFile = m_log->lines(QtWarningMsg).filter("bad.json") +
                                   m_log->lines(QtWarningMsg).filter("BadSource");
  if (warning.isEmpty())
  {
    QVERIFY2(aboutBadFile.isEmpty(), qPrintable(aboutBadFile.join('\n')));
  }
  else
  {
    QCOMPARE(aboutBadFile.size(), 1);
    QVERIFY2(aboutBadFile.first().startsWith(warning), qPrintable(aboutBadFile.first()));
  }
}

// One bad key pattern costs only its own entry, not the whole map, so K and L beside it stay
// usable.
void TestInputMapping::invalidKeyPatternLeavesOtherKeys()
{
  const QByteArray map2 =
    R"json({"name": "Keys", "idmatcher": "KeySource", "mapping": {"(": "broken", "K": "kept", "L": "too"}})json";
  QVERIFY(m_profile->writeUserMap("keys.json", map2));
  InputMapping mapping;
  mapping.reloadAllMaps();

  // The warning shows the pattern as compiled: the key "(" is put between ^ and $, which gives
  // "^($".
  QVERIFY(m_log->lines(QtWarningMsg).contains("Could not compile pattern: \"^($\""));
  QCOMPARE(mapping.actionsFor("KeySource", "K"), QVariantList{"kept"});
  QCOMPARE(mapping.actionsFor("KeySource", "L"), QVariantList{"too"});
}

// Covers a comment before the opening brace and an indented one between members. Only whole lines
// are dropped: the two slashes inside the value of K must survive, so cutting each line at its
// first // would break this test.
void TestInputMapping::commentLinesBetweenMembersLoad()
{
  QVERIFY(m_profile->writeUserMap("commented.json", "// my remote\n"
                                                    "{\n"
                                                    "  \"name\": \"Commented\",\n"
                                                    "    // only this remote\n"
                                                    "  \"idmatcher\": \"^Commented$\",\n"
                                                    "  \"mapping\": { \"K\": \"a // not a comment\" }\n"
                                                    "}\n"));
  InputMapping mapping;
  mapping.reloadAllMaps();
  QCOMPARE(mapping.actionsFor("Commented", "K"), QVariantList{"a // not a comment"});
}

// The same valid map is stored under an upper-case suffix, under another suffix and in a
// subfolder. If any one of them were loaded, the lookup would return "found".
void TestInputMapping::onlyJsonFilesDirectlyInTheFolderLoad()
{
  const QByteArray map = R"json({"name": "Hidden", "idmatcher": "HiddenSource", "mapping": {"K": "found"}})json";
  QVERIFY(m_profile->writeUserMap("upper.JSON", map));
  QVERIFY(m_profile->writeUserMap("notes.txt", map));
  QVERIFY(m_profile->writeUserMap("sub/nested.json", map));
  InputMapping mapping;
  mapping.reloadAllMaps();
  QCOMPARE(mapping.actionsFor("HiddenSource", "K"), QVariantList());

  // The same contents under a plain .json name now load, which shows that the earlier files were
  // left out for their names and place. The second lookup also shows that a reload drops the empty
  // answer given before it.
  QVERIFY(m_profile->writeUserMap("visible.json", map));
  mapping.reloadAllMaps();
  QCOMPARE(mapping.actionsFor("HiddenSource", "K"), QVariantList{"found"});
}

// A user map with the name of a built-in one replaces its key table as a whole. The built-in
// idmatcher still leads to that name, so source "Keyboard" gets "user-left", just as "MyKeys"
// does. The tables are not merged: "A", which the built-in map knows, now gives nothing.
void TestInputMapping::userMapTakesOverBuiltinName()
{
  const QByteArray map3 =
    R"json({"name": "Keyboard Generic", "idmatcher": "MyKeys", "mapping": {"Left": "user-left"}})json";
  QVERIFY(m_profile->writeUserMap("mine.json", map3));
  InputMapping mapping;
  mapping.reloadAllMaps();

  QCOMPARE(mapping.actionsFor("Keyboard", "Left"), QVariantList{"user-left"});
  QCOMPARE(mapping.actionsFor("MyKeys", "Left"), QVariantList{"user-left"});
  QCOMPARE(mapping.actionsFor("Keyboard", "A"), QVariantList());
}

// Here the user map has a name of its own but takes over the idmatcher, so "Left" gives "mine"
// alone, without the built-in "left" beside it. "(.)" fits a key id of exactly one character, and
// %1 is replaced by what the group caught: "A" gives "any A", while "Left" is too long for it.
void TestInputMapping::userMapTakesOverBuiltinIdmatcher()
{
  const QByteArray map4 =
    R"json({"name": "Mine", "idmatcher": "Keyboard.*", "mapping": {"Left": "mine", "(.)": "any %1"}})json";
  QVERIFY(m_profile->writeUserMap("mine.json", map4));
  InputMapping mapping;
  mapping.reloadAllMaps();

  QCOMPARE(mapping.actionsFor("Keyboard", "Left"), QVariantList{"mine"});
  QCOMPARE(mapping.actionsFor("Keyboard", "A"), QVariantList{"any A"});
}

// The anchors are added around the pattern without a group, so "Up|Down" becomes "^Up|Down$".
// Alternation binds weaker than the anchors, which makes this "starts with Up" or "ends with
// Down". "Upper" and "PageDown" therefore match, "XUpX" and "Downward" do not. A map that wants
// whole key ids writes the group itself, as in "(Up|Down)".
void TestInputMapping::keyPatternsAreAnchoredAtTheEnds_data()
{
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("matches");

  QTest::newRow("first branch") << "Up" << true;
  QTest::newRow("starts with the first branch") << "Upper" << true;
  QTest::newRow("ends with the second branch") << "PageDown" << true;
  QTest::newRow("first branch inside") << "XUpX" << false;
  QTest::newRow("second branch not at the end") << "Downward" << false;
}

void TestInputMapping::keyPatternsAreAnchoredAtTheEnds()
{
  QFETCH(QString, key);
  QFETCH(bool, matches);

  const QByteArray map5 = R"json({"name": "Alternation", "idmatcher": "AltSource", "mapping": {"Up|Down": "hit"}})json";
  QVERIFY(m_profile->writeUserMap("alt.json", map5));
  InputMapping mapping;
  mapping.reloadAllMaps();
  QCOMPARE(mapping.actionsFor("AltSource", key), matches ? QVariantList{"hit"} : QVariantList());
}

// No reload is called after the first one: adding and removing a file in the user folder must each
// lead to mappingChanged by themselves.
void TestInputMapping::folderChangesReload()
{
  InputMapping mapping;
  mapping.reloadAllMaps();
  // Created after the first reload, so it records only what the folder changes cause.
  QSignalSpy reloaded(&mapping, &InputMapping::mappingChanged);
  // Asks before the file exists, so the later lookup also proves that the empty answer does not
  // outlast the reload.
  QCOMPARE(mapping.actionsFor("LateSource", "K"), QVariantList());

  const QByteArray map6 = R"json({"name": "Late", "idmatcher": "LateSource", "mapping": {"K": "late"}})json";
  QVERIFY(m_profile->writeUserMap("late.json", map6));
  // wait() runs the event loop, through which the change notice arrives, and returns as soon as
  // the signal comes. The 5000 ms are only the upper limit.
  QVERIFY(reloaded.wait(5000));
  QCOMPARE(mapping.actionsFor("LateSource", "K"), QVariantList{"late"});

  // Edits inside the examples folder are not reported for the user folder; the next reload replaces them.
  const QString example = m_profile->examplesDir() + "/cec.json";
  {
    QFile file(example);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("scribbled");
  }

  reloaded.clear();
  // Removing the user map is the change that triggers the next reload. That reload has to forget
  // the map and also restore the scribbled example file.
  QVERIFY(QFile::remove(m_profile->userMapsDir() + "/late.json"));
  QVERIFY(reloaded.wait(5000));
  QCOMPARE(mapping.actionsFor("LateSource", "K"), QVariantList());
  QCOMPARE(readAll(example), readAll(":/inputmaps/cec.json"));
}

// The guiless main supplies an event loop for the folder watching but needs no display.
QTEST_GUILESS_MAIN(TestInputMapping)
#include "tst_inputmapping.moc"
