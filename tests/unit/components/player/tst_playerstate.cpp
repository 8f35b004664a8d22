/*
 * Feeds a PlayerState scripted events and checks, batch by batch, exactly which signals come out
 * and in which order. A table row holds two parallel lists: the batches of events, and the signals
 * expected from each batch as one string. For every row a fresh state is wired to a Recorder,
 * play() turns each word of a batch into a setter call, and one update() closes the batch. The
 * Recorder is then emptied and its text compared, so a missing, extra or reordered signal fails
 * the row.
 */
#include <QMetaEnum>
#include <QTest>

#include "components/player/PlayerState.h"

// Sequences of what libmpv reports, in batches, against the signals the page receives. After each batch
// (its events joined by ", ") the player derives its state once.
//
// Events: start, end:eof, end:stop, end:other, end:error:<text>, pause=0|1, idle=0|1, cache=<percent>,
// vo=0|1, pos=<s>, dur=<s>, readerr:<text>.

namespace
{
// Needs State to be registered with Qt's meta-object system. A value that is no enumerator has no
// key and comes out as an empty name, so it shows up as a mismatch in the compared text.
QString stateName(PlayerComponent::State state)
{
  return QString::fromLatin1(QMetaEnum::fromType<PlayerComponent::State>().valueToKey(int(state)));
}

// Writes each signal down as text, arguments included, in order of arrival. The expected strings
// in the table must match this spelling character for character.
class Recorder
{
public:
  // The lambdas capture a bare this and the connections have no context object, so destroying the
  // recorder does not disconnect them. The state must not emit once its recorder is gone; the
  // tests declare the state first and the recorder after it.
  explicit Recorder(PlayerState& state)
  {
    QObject::connect(&state, &PlayerState::playing, [this] { m_signals << QStringLiteral("playing"); });
    QObject::connect(&state, &PlayerState::paused, [this] { m_signals << QStringLiteral("paused"); });
    QObject::connect(&state, &PlayerState::finished, [this] { m_signals << QStringLiteral("finished"); });
    QObject::connect(&state, &PlayerState::canceled, [this] { m_signals << QStringLiteral("canceled"); });
    QObject::connect(&state, &PlayerState::stopped, [this] { m_signals << QStringLiteral("stopped"); });
    // As a double the number is printed in its shortest form: 40 gives "buffering(40)", with no
    // trailing decimals.
    QObject::connect(&state, &PlayerState::buffering,
                     [this](float percent) { m_signals << QStringLiteral("buffering(%1)").arg(double(percent)); });
    QObject::connect(&state, &PlayerState::error,
                     [this](const QString& msg) { m_signals << QStringLiteral("error(%1)").arg(msg); });
    // The new state comes first, the one it replaces second: "stateChanged(playing,buffering)"
    // means buffering became playing.
    QObject::connect(&state, &PlayerState::stateChanged,
                     [this](PlayerComponent::State now, PlayerComponent::State old) {
                       m_signals << QStringLiteral("stateChanged(%1,%2)").arg(stateName(now), stateName(old));
                     });
    QObject::connect(&state, &PlayerState::videoPlaybackActive, [this](bool active) {
      m_signals << QStringLiteral("videoPlaybackActive(%1)").arg(active ? "true" : "false");
    });
  }

  // Empties the list while returning it, so each batch is compared with its own signals alone.
  QStringList take() { return std::exchange(m_signals, {}); }

private:
  QStringList m_signals;
};

// Plays one event to the state; false for a word the table language does not know.
bool play(PlayerState& state, const QString& event)
{
  // For "pause=1" this gives the name "pause" and the value "1". An event without "=" is its own
  // name with an empty value.
  const QString name = event.section(QLatin1Char('='), 0, 0);
  const QString value = event.section(QLatin1Char('='), 1);
  // Whole words and prefixes are tried before names. The prefixed events carry free text, taken
  // from just behind the prefix: "end:error:" is 10 characters long, "readerr:" is 8. For the
  // flags, anything but "1" counts as off.
  if (event == QLatin1String("start"))
    state.startFile();
  else if (event == QLatin1String("end:eof"))
    state.endFile(PlayerState::EndReason::endOfFile);
  else if (event == QLatin1String("end:stop"))
    state.endFile(PlayerState::EndReason::stop);
  else if (event == QLatin1String("end:other"))
    state.endFile(PlayerState::EndReason::other);
  else if (event.startsWith(QLatin1String("end:error:")))
    state.endFile(PlayerState::EndReason::error, event.mid(10));
  else if (event.startsWith(QLatin1String("readerr:")))
    state.setStreamError(event.mid(8));
  else if (name == QLatin1String("pause"))
    state.setPaused(value == QLatin1String("1"));
  else if (name == QLatin1String("idle"))
    state.setCoreIdle(value == QLatin1String("1"));
  else if (name == QLatin1String("vo"))
    state.setVideoOutputConfigured(value == QLatin1String("1"));
  else if (name == QLatin1String("cache"))
    state.setCacheBuffering(value.toInt());
  else if (name == QLatin1String("pos"))
    state.setPosition(value.toDouble());
  else if (name == QLatin1String("dur"))
    state.setDuration(value.toDouble());
  else
    return false;
  return true;
}
} // namespace

class TestPlayerState : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // An update with no events before it must not announce the initial state.
  void startsFinishedAndSilent()
  {
    PlayerState state;
    Recorder recorder(state);
    QCOMPARE(state.state(), PlayerComponent::State::finished);
    state.update();
    QCOMPARE(recorder.take(), QStringList());
  }

  void sequences_data()
  {
    QTest::addColumn<QStringList>("batches");
    // The signals of each batch, "; " between them; one entry per batch.
    QTest::addColumn<QStringList>("expected");

    // The named signal is expected before stateChanged, except for buffering, whose percentage
    // follows it.
    QTest::newRow("played to its end") << QStringList{"start, idle=1", "idle=0", "end:eof"}
                                       << QStringList{"stateChanged(buffering,finished); buffering(0)",
                                                      "playing; stateChanged(playing,buffering)",
                                                      "finished; stopped; stateChanged(finished,playing)"};
    // The empty second batch still runs an update, which shows that an unchanged state and
    // percentage stay quiet.
    QTest::newRow("a full cache while waiting reads 0, once")
      << QStringList{"start, idle=1", "", "cache=40", "cache=100"}
      << QStringList{"stateChanged(buffering,finished); buffering(0)", "", "buffering(40)", "buffering(0)"};
    QTest::newRow("only a changed percentage is reported")
      << QStringList{"start, idle=1, cache=40", "cache=40", "cache=55"}
      << QStringList{"stateChanged(buffering,finished); buffering(40)", "", "buffering(55)"};
    // Start and idle=0 share a batch, so the state goes straight from finished to playing and
    // buffering is never seen.
    QTest::newRow("stopped") << QStringList{"start, idle=0", "end:stop"}
                             << QStringList{"playing; stateChanged(playing,finished)",
                                            "canceled; stopped; stateChanged(canceled,playing)"};
    // No idle event has come yet, and the started file counts as waiting.
    QTest::newRow("failed to open: the error text, no stopped")
      << QStringList{"start", "end:error:loading failed"}
      << QStringList{"stateChanged(buffering,finished); buffering(0)",
                     "error(loading failed); stateChanged(error,buffering)"};
    // The second start has no idle event either, yet leads to playing: the idle=0 of the first
    // batch outlives the file.
    QTest::newRow("the next file's end forgets the error")
      << QStringList{"start, idle=0", "end:error:unrecognized file format", "start", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)",
                     "error(unrecognized file format); stateChanged(error,playing)",
                     "playing; stateChanged(playing,error)", "finished; stopped; stateChanged(finished,playing)"};
    QTest::newRow("quit or redirect ends as finished")
      << QStringList{"start, idle=0", "end:other"}
      << QStringList{"playing; stateChanged(playing,finished)", "finished; stopped; stateChanged(finished,playing)"};
    // The cancel is lost with its signals; the old state reported is playing, the last one
    // announced.
    QTest::newRow("states inside one batch are not reported")
      << QStringList{"start, idle=0", "end:stop, start, idle=1"}
      << QStringList{"playing; stateChanged(playing,finished)", "stateChanged(buffering,playing); buffering(0)"};
    // Pause wins over waiting: the first batch never says idle=0, yet the result is paused and not
    // buffering.
    QTest::newRow("loaded paused") << QStringList{"pause=1, start", "pause=0, idle=0"}
                                   << QStringList{"paused; stateChanged(paused,finished)",
                                                  "playing; stateChanged(playing,paused)"};
    // Video output alone is not enough while buffering, and losing it is reported even though the
    // state stays playing.
    QTest::newRow("video active while playing with video output")
      << QStringList{"start, vo=1", "idle=0", "pause=1", "pause=0", "vo=0"}
      << QStringList{"stateChanged(buffering,finished); buffering(0)",
                     "playing; stateChanged(playing,buffering); videoPlaybackActive(true)",
                     "paused; stateChanged(paused,playing); videoPlaybackActive(false)",
                     "playing; stateChanged(playing,paused); videoPlaybackActive(true)", "videoPlaybackActive(false)"};
    QTest::newRow("no video output, no video active")
      << QStringList{"start, idle=0", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)", "finished; stopped; stateChanged(finished,playing)"};
    // The read error is silent when it arrives and only decides how the later end:eof is read.
    // With 60 of 100 seconds left, that end becomes an error, without stopped.
    QTest::newRow("a stream cut off mid-film ends in its read error")
      << QStringList{"start, idle=0, dur=100, pos=40", "readerr:http: Connection reset by peer", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)", "",
                     "error(http: Connection reset by peer); stateChanged(error,playing)"};
    QTest::newRow("a cut with no known duration is an error")
      << QStringList{"start, idle=0, pos=40, readerr:tcp: timeout", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)", "error(tcp: timeout); stateChanged(error,playing)"};
    // 100 - 99.5 leaves 0.5 seconds, so the read error is ignored.
    QTest::newRow("a read error within a second of the end is played to its end")
      << QStringList{"start, idle=0, dur=100, pos=99.5, readerr:http: Connection reset by peer", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)", "finished; stopped; stateChanged(finished,playing)"};
    // 100 - 98.9 leaves 1.1 seconds, just enough for an error. With the row above, this pins the
    // limit from both sides.
    QTest::newRow("a read error a second before the end is a cut")
      << QStringList{"start, idle=0, dur=100, pos=98.9, readerr:http: Connection reset by peer", "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)",
                     "error(http: Connection reset by peer); stateChanged(error,playing)"};
    // If the second start kept the old values, its end:eof would see a read error with 60 seconds
    // left and report an error.
    QTest::newRow("a new file forgets the last one's read error and times")
      << QStringList{"start, idle=0, dur=100, pos=40, readerr:http: Connection reset by peer", "end:stop, start",
                     "end:eof"}
      << QStringList{"playing; stateChanged(playing,finished)", "playing; stateChanged(playing,playing)",
                     "finished; stopped; stateChanged(finished,playing)"};
    // A new file's first state is announced even when the last file was left in the same one: the page
    // waits for it to start the item.
    QTest::newRow("a file that starts paused after a paused one")
      << QStringList{"pause=1, start", "end:stop, start"}
      << QStringList{"paused; stateChanged(paused,finished)", "paused; stateChanged(paused,paused)"};
    QTest::newRow("a file that starts playing in the batch the last one ended in")
      << QStringList{"start, idle=0", "end:stop, start"}
      << QStringList{"playing; stateChanged(playing,finished)", "playing; stateChanged(playing,playing)"};
    // The percentage is announced again as well, although it was 0 before.
    QTest::newRow("a file that waits after a waiting one")
      << QStringList{"start, idle=1", "end:stop, start"}
      << QStringList{"stateChanged(buffering,finished); buffering(0)",
                     "stateChanged(buffering,buffering); buffering(0)"};
    QTest::newRow("a second file failing like the first")
      << QStringList{"start", "end:error:loading failed", "start, end:error:loading failed"}
      << QStringList{"stateChanged(buffering,finished); buffering(0)",
                     "error(loading failed); stateChanged(error,buffering)",
                     "error(loading failed); stateChanged(error,error)"};
    // The last batch also shows that a cache percentage is not reported while paused.
    QTest::newRow("announced once, not on every batch")
      << QStringList{"pause=1, start", "end:stop, start", "", "cache=50"}
      << QStringList{"paused; stateChanged(paused,finished)", "paused; stateChanged(paused,paused)", "", ""};
    // The same read error without a duration would turn end:eof into an error; end:stop does not
    // consult it.
    QTest::newRow("a stop is canceled whatever the read error")
      << QStringList{"start, idle=0, pos=40, readerr:http: Connection reset by peer", "end:stop"}
      << QStringList{"playing; stateChanged(playing,finished)", "canceled; stopped; stateChanged(canceled,playing)"};
  }

  void sequences()
  {
    QFETCH(QStringList, batches);
    QFETCH(QStringList, expected);
    // Both lists are read with the same index below, so a row of uneven length has to fail here,
    // before at() runs out of range.
    QCOMPARE(batches.size(), expected.size());

    PlayerState state;
    Recorder recorder(state);
    for (int i = 0; i < batches.size(); ++i)
    {
      // An empty batch yields no events but still reaches the update. Since ", " separates events,
      // an error text in the table must not contain it.
      for (const QString& event : batches.at(i).split(QStringLiteral(", "), Qt::SkipEmptyParts))
        QVERIFY2(play(state, event), qPrintable(QStringLiteral("unknown event ") + event));
      state.update();
      // The signals are delivered directly, within the calls above, so no event loop has to run
      // first. A silent batch joins to an empty string, which is what "" in the table stands for.
      QCOMPARE(recorder.take().join(QStringLiteral("; ")), expected.at(i));
    }
  }
};

QTEST_GUILESS_MAIN(TestPlayerState)
#include "tst_playerstate.moc"
