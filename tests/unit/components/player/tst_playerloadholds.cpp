/*
 * Drives PlayerLoadHolds directly, with no player or libmpv behind it, and checks what it calls
 * back, emits or answers. Tests that need an instance build their own, so no hold, pending restore
 * or remembered request passes from one to the next. Timed results need the event loop: qWait and
 * the QTRY macros run it, while a plain QCOMPARE sees only what has happened so far. The pause
 * cases are tables of short text steps, replayed as calls before one question is asked.
 */
#include <QSignalSpy>
#include <QTest>

#include "components/player/PlayerLoadHolds.h"

// The file held after a display switch, the page's pause or play while a file loads, and the display
// restore after a file ends, on a real event loop.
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
    // 1e12 s is 1e15 ms, more than an int can hold, so the limit must apply before the value
    // becomes an int.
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
    // 50 ms is well inside the 200 ms hold: a resume counted by now came too early.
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
    // Twice the 100 ms hold, so a timer left running by release() would have counted a second
    // resume.
    QTest::qWait(200);
    QCOMPARE(resumed, 1);
  }

  void aSecondHoldLetsTheFirstGoOn()
  {
    PlayerLoadHolds holds;
    QStringList resumed;
    // With a 60 s wait, "first" can only come from the second hold() call, and it is checked
    // before the event loop runs.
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
    // No event loop has run yet, so this fails if fileEnded() emits the signal itself.
    QCOMPARE(restores.count(), 0);
    QTRY_COMPARE(restores.count(), 1);
  }

  void aSwitchForTheNextFileCancelsTheRestore()
  {
    PlayerLoadHolds holds;
    QSignalSpy restores(&holds, &PlayerLoadHolds::restoreDue);
    holds.fileEnded();
    holds.cancelRestore();
    // An absent signal cannot be polled for, so the loop runs for a fixed time in which a pending
    // restore would fire.
    QTest::qWait(50);
    QCOMPARE(restores.count(), 0);
  }

  void aStreamSwitchSparesOneEndOnly()
  {
    PlayerLoadHolds holds;
    QSignalSpy restores(&holds, &PlayerLoadHolds::restoreDue);
    // One call covers one end: the first fileEnded() uses it up and the second leads to a restore
    // again.
    holds.expectStreamSwitch();
    holds.fileEnded();
    QTest::qWait(50);
    QCOMPARE(restores.count(), 0);
    holds.fileEnded();
    QTRY_COMPARE(restores.count(), 1);
  }

  // What the component sets again at a hook, after steps of the page and libmpv's events.
  void pauseRequestWhileLoading_data()
  {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("hookEntry");
    // -1: nothing to set again; else 0 (play) or 1 (pause).
    QTest::addColumn<int>("expected");

    QTest::newRow("nothing asked: the file's own option stands") << QStringList{"load 7"} << qint64(7) << -1;
    QTest::newRow("a pause while it loads") << QStringList{"load 7", "pause"} << qint64(7) << 1;
    QTest::newRow("the last request wins") << QStringList{"load 7", "pause", "play"} << qint64(7) << 0;
    QTest::newRow("only for the file that load queued") << QStringList{"load 7", "pause"} << qint64(6) << -1;
    QTest::newRow("a request before any load is the playing file's")
      << QStringList{"pause", "load 7"} << qint64(7) << -1;
    QTest::newRow("a new load forgets the last one's request")
      << QStringList{"load 7", "pause", "load 8"} << qint64(8) << -1;
    QTest::newRow("after its hooks libmpv keeps what is set")
      << QStringList{"load 7", "done 7", "pause"} << qint64(7) << -1;
    QTest::newRow("the end of another file changes nothing")
      << QStringList{"load 7", "pause", "done 6"} << qint64(7) << 1;
    QTest::newRow("nothing queued (id 0) keeps nothing") << QStringList{"load 0", "pause"} << qint64(0) << -1;
  }

  void pauseRequestWhileLoading()
  {
    QFETCH(QStringList, steps);
    QFETCH(qint64, hookEntry);
    QFETCH(int, expected);

    PlayerLoadHolds holds;
    for (const QString& step : steps)
    {
      const QString word = step.section(QLatin1Char(' '), 0, 0);
      // "load 7" gives 7; "pause" has no second part and gives 0, which its branch does not read.
      const qint64 entry = step.section(QLatin1Char(' '), 1).toLongLong();
      if (word == QLatin1String("load"))
        holds.loadQueued(entry);
      else if (word == QLatin1String("done"))
        holds.loadDone(entry);
      else
        holds.pauseRequested(word == QLatin1String("pause"));
    }
    const std::optional<bool> request = holds.pauseRequestFor(hookEntry);
    // Folded into one int so that no request (-1) stays distinct from a request to play (0).
    QCOMPARE(request.has_value() ? int(*request) : -1, expected);
  }
};

QTEST_GUILESS_MAIN(TestPlayerLoadHolds)
#include "tst_playerloadholds.moc"
