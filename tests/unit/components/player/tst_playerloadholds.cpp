#include <QSignalSpy>
#include <QTest>

#include "components/player/PlayerLoadHolds.h"

// The file held after a display switch and the display restore after a file ends, on a real event loop.
class TestPlayerLoadHolds : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void holdMilliseconds_data()
  {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("the page's wait") << 0.25 << 250;
    QTest::newRow("none") << 0.0 << 0;
    QTest::newRow("negative: no wait, not forever") << -1.0 << 0;
    QTest::newRow("a minute at most") << 1e12 << 60000;
  }

  void holdMilliseconds()
  {
    QFETCH(double, seconds);
    QFETCH(int, milliseconds);
    QCOMPARE(PlayerLoadHolds::holdMilliseconds(seconds), milliseconds);
  }

  void heldFileGoesOnAfterTheWait()
  {
    PlayerLoadHolds holds;
    int resumed = 0;
    holds.hold([&resumed] { ++resumed; }, 0.2);
    QVERIFY(holds.holding());
    QTest::qWait(50);
    QCOMPARE(resumed, 0);
    QTRY_COMPARE(resumed, 1);
    QVERIFY(!holds.holding());
  }

  void releaseLetsItGoOnOnce()
  {
    PlayerLoadHolds holds;
    int resumed = 0;
    holds.hold([&resumed] { ++resumed; }, 0.1);
    holds.release();
    QCOMPARE(resumed, 1);
    holds.release();
    QTest::qWait(200);
    QCOMPARE(resumed, 1);
  }

  void aSecondHoldLetsTheFirstGoOn()
  {
    PlayerLoadHolds holds;
    QStringList resumed;
    holds.hold([&resumed] { resumed << QStringLiteral("first"); }, 60);
    holds.hold([&resumed] { resumed << QStringLiteral("second"); }, 0.05);
    QCOMPARE(resumed, QStringList{QStringLiteral("first")});
    QTRY_COMPARE(resumed, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
  }

  void restoreWaitsForTheBatch()
  {
    PlayerLoadHolds holds;
    QSignalSpy restores(&holds, &PlayerLoadHolds::restoreDue);
    holds.fileEnded();
    QCOMPARE(restores.count(), 0);
    QTRY_COMPARE(restores.count(), 1);
  }

  void aSwitchForTheNextFileCancelsTheRestore()
  {
    PlayerLoadHolds holds;
    QSignalSpy restores(&holds, &PlayerLoadHolds::restoreDue);
    holds.fileEnded();
    holds.cancelRestore();
    QTest::qWait(50);
    QCOMPARE(restores.count(), 0);
  }

  void aStreamSwitchSparesOneEndOnly()
  {
    PlayerLoadHolds holds;
    QSignalSpy restores(&holds, &PlayerLoadHolds::restoreDue);
    holds.expectStreamSwitch();
    holds.fileEnded();
    QTest::qWait(50);
    QCOMPARE(restores.count(), 0);
    holds.fileEnded();
    QTRY_COMPARE(restores.count(), 1);
  }
};

QTEST_GUILESS_MAIN(TestPlayerLoadHolds)
#include "tst_playerloadholds.moc"
