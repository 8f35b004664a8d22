/*
 * Adds patterns with a value each to a CachedRegexMatcher and checks which values a lookup gives
 * back. Each test builds its own matcher, so neither entries nor cached answers pass from one test
 * to the next. The constructor's flag decides whether a second entry with the same pattern stands
 * beside the first or replaces it. Log lines are announced with ignoreMessage before the call that
 * prints them; Qt Test fails a test whose announced line does not come.
 */
#include <QRegularExpression>
#include <QTest>

#include "input/CachedRegexMatcher.h"

class TestCachedRegexMatcher : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void lookupAnswersEveryMatchInEntryOrder();
  void capturesFillMarkers_data();
  void capturesFillMarkers();
  void invalidPatternIsRejected();
  void duplicatesReplaceOrAccumulate_data();
  void duplicatesReplaceOrAccumulate();
  void hitsAreCachedMissesAreNot();
  void clearDropsEntriesAndCache();
};

void TestCachedRegexMatcher::lookupAnswersEveryMatchInEntryOrder()
{
  CachedRegexMatcher matcher(true);
  QVERIFY(matcher.addPattern("^B$", "second"));
  QVERIFY(matcher.addPattern("^[A-Z]$", "letter"));
  QVERIFY(matcher.addPattern("B", "anywhere"));
  QVERIFY(matcher.addPattern("^C$", "other"));

  // Three of the four patterns match "B", and their values come in the order they were added; an
  // exact pattern gains no place over a loose one.
  QCOMPARE(matcher.lookup("B"), QVariantList({"second", "letter", "anywhere"}));
  // Unanchored patterns match anywhere in the input.
  QCOMPARE(matcher.lookup("xBx"), QVariantList({"anywhere"}));
}

void TestCachedRegexMatcher::capturesFillMarkers_data()
{
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QVariant>("expected");

  QTest::newRow("one group") << "^Lit_([a-z])$" << QVariant("jump+%1") << "Lit_q" << QVariant("jump+q");
  QTest::newRow("every occurrence") << "^(.)$" << QVariant("%1-%1") << "x" << QVariant("x-x");
  // Markers go by group number: on "1-2" the groups are 1 and 2, so "%2/%1" gives "2/1".
  QTest::newRow("two groups") << "^(\\d)-(\\d)$" << QVariant("%2/%1") << "1-2" << QVariant("2/1");
  // The second group takes no part, yet the first decides how far replacement goes.
  QTest::newRow("group not taking part") << "^(a)?(b)?(c)$" << QVariant("[%1][%2][%3]") << "ac" << QVariant("[a][][c]");
  // The (?:...) group takes no number, so %1 is the letter and not "Shift+".
  QTest::newRow("non-capturing group") << "^(?:Shift\\+)?([A-Z])$" << QVariant("%1") << "Shift+A" << QVariant("A");
  QTest::newRow("no groups leave markers") << "^A$" << QVariant("%1") << "A" << QVariant("%1");
  // Markers are filled in text values only; a list or a map comes back as it was stored, "%1"
  // included.
  QTest::newRow("lists untouched") << "^(x)$" << QVariant(QVariantList{"%1"}) << "x" << QVariant(QVariantList{"%1"});
  QTest::newRow("maps untouched") << "^(x)$" << QVariant(QVariantMap{{"short", "%1"}}) << "x"
                                  << QVariant(QVariantMap{{"short", "%1"}});
}

void TestCachedRegexMatcher::capturesFillMarkers()
{
  QFETCH(QString, pattern);
  QFETCH(QVariant, value);
  QFETCH(QString, input);
  QFETCH(QVariant, expected);

  CachedRegexMatcher matcher(true);
  QVERIFY(matcher.addPattern(pattern, value));
  QCOMPARE(matcher.lookup(input), QVariantList{expected});
}

void TestCachedRegexMatcher::invalidPatternIsRejected()
{
  CachedRegexMatcher matcher(false);
  QVERIFY(matcher.addPattern("^A$", "kept"));

  // The unclosed group keeps the pattern from compiling. The failed add must leave the entry
  // before it working.
  QTest::ignoreMessage(QtWarningMsg, "Could not compile pattern: \"^A($\"");
  QVERIFY(!matcher.addPattern("^A($", "broken"));
  QCOMPARE(matcher.lookup("A"), QVariantList{"kept"});
}

void TestCachedRegexMatcher::duplicatesReplaceOrAccumulate_data()
{
  QTest::addColumn<bool>("allowDuplicates");
  QTest::addColumn<QVariantList>("expected");

  // Replacing drops the old entry and puts the new one at the end. A swap in place would give new
  // before middle.
  QTest::newRow("replace") << false << QVariantList{"middle", "new"};
  QTest::newRow("accumulate") << true << QVariantList{"old", "middle", "new"};
}

void TestCachedRegexMatcher::duplicatesReplaceOrAccumulate()
{
  QFETCH(bool, allowDuplicates);
  QFETCH(QVariantList, expected);

  CachedRegexMatcher matcher(allowDuplicates);
  QVERIFY(matcher.addPattern("Key.*", "old"));
  QVERIFY(matcher.addPattern("K", "middle"));
  QVERIFY(matcher.addPattern("Key.*", "new"));
  QCOMPARE(matcher.lookup("Keyboard"), expected);
}

void TestCachedRegexMatcher::hitsAreCachedMissesAreNot()
{
  CachedRegexMatcher matcher(true);
  QVERIFY(matcher.addPattern("^A$", "first"));
  QCOMPARE(matcher.lookup("A"), QVariantList{"first"});

  QTest::ignoreMessage(QtDebugMsg, "No match for: \"B\"");
  QCOMPARE(matcher.lookup("B"), QVariantList());

  // Patterns added later do not reach a cached answer, but do reach an input that missed before.
  QVERIFY(matcher.addPattern("^[AB]$", "later"));
  QCOMPARE(matcher.lookup("A"), QVariantList{"first"});
  // The same input gives one value from the cache and two when the patterns are run again.
  QCOMPARE(matcher.lookupUncached("A"), QVariantList({"first", "later"}));
  QCOMPARE(matcher.lookup("B"), QVariantList{"later"});
}

void TestCachedRegexMatcher::clearDropsEntriesAndCache()
{
  CachedRegexMatcher matcher(true);
  QVERIFY(matcher.addPattern("^A$", "first"));
  QCOMPARE(matcher.lookup("A"), QVariantList{"first"});

  matcher.clear();
  // The debug line is printed on a miss, so it shows that "A" was searched for again; a cache that
  // outlived clear would still answer "first".
  QTest::ignoreMessage(QtDebugMsg, "No match for: \"A\"");
  QCOMPARE(matcher.lookup("A"), QVariantList());

  QVERIFY(matcher.addPattern("^A$", "second"));
  QCOMPARE(matcher.lookup("A"), QVariantList{"second"});
}

QTEST_GUILESS_MAIN(TestCachedRegexMatcher)
#include "tst_cachedregexmatcher.moc"
