#include <QSignalSpy>
#include <QTest>

#include "components/player/PlayerOpenBound.h"

// The growth an open may cause, measured from the first open in flight, with the resident size given
// by the test.
class TestPlayerOpenBound : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void growthPastTheBoundStopsEveryOpen()
  {
    qint64 resident = 1000;
    PlayerOpenBound bound(nullptr, [&resident] { return resident; });
    QSignalSpy exceeded(&bound, &PlayerOpenBound::exceeded);

    bound.begin(1);
    resident += PlayerOpenBound::maxGrowthBytes / 2;
    bound.begin(2);
    // The second open counts from the first one's start, not its own.
    resident += PlayerOpenBound::maxGrowthBytes / 2 + 1;
    QVERIFY(exceeded.wait(2000));
    QCOMPARE(exceeded.count(), 1);
    QList<quint64> opens = exceeded.at(0).at(0).value<QList<quint64>>();
    std::sort(opens.begin(), opens.end());
    QCOMPARE(opens, (QList<quint64>{1, 2}));
    QCOMPARE(exceeded.at(0).at(1).toLongLong(), PlayerOpenBound::maxGrowthBytes + 1);
    QVERIFY(!bound.isOpen(1));
    QVERIFY(!bound.isOpen(2));
  }

  void growthAtTheBoundIsLetBe()
  {
    qint64 resident = 1000;
    PlayerOpenBound bound(nullptr, [&resident] { return resident; });
    QSignalSpy exceeded(&bound, &PlayerOpenBound::exceeded);
    bound.begin(7);
    resident += PlayerOpenBound::maxGrowthBytes;
    QVERIFY(!exceeded.wait(10 * PlayerOpenBound::checkIntervalMs));
    QVERIFY(bound.isOpen(7));
  }

  void endedOpensAreNotStopped_data()
  {
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("ended before the growth") << false;
    QTest::newRow("size cannot be read") << true;
  }

  void endedOpensAreNotStopped()
  {
    QFETCH(bool, unreadable);
    qint64 resident = unreadable ? -1 : 1000;
    PlayerOpenBound bound(nullptr, [&resident] { return resident; });
    QSignalSpy exceeded(&bound, &PlayerOpenBound::exceeded);
    bound.begin(3);
    if (!unreadable)
      bound.end(3);
    resident = 4 * PlayerOpenBound::maxGrowthBytes;
    QVERIFY(!exceeded.wait(10 * PlayerOpenBound::checkIntervalMs));
    // A new open measures from where the program stands now.
    if (!unreadable)
    {
      bound.begin(4);
      QVERIFY(!exceeded.wait(10 * PlayerOpenBound::checkIntervalMs));
      QVERIFY(bound.isOpen(4));
    }
  }
};

QTEST_GUILESS_MAIN(TestPlayerOpenBound)
#include "tst_playeropenbound.moc"
