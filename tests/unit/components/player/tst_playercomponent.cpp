/*
 * Drives PlayerComponent against a real libmpv and checks what comes out: its signals, its state
 * and the mpv properties behind them. Qt Test runs the slots in declaration order, so the early
 * tests build players of their own, without a controller or with a fresh one, and the playback
 * tests then share the player and window made in initTestCase(). Since that player keeps its state
 * between tests, most of them call settle() before creating their signal spies, so that counts
 * start from an idle core. Results arrive through the event loop: QTRY checks wait for them, while
 * plain checks state what must already hold at that moment. Settings are shared by the whole
 * process too, so a test that changes them puts them back.
 */
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "PlayerTestSupport.h"
#include "mpv/MpvController.h"
#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "base/app/FatalException.h"
#include "base/profiles/ProfileManager.h"

using State = PlayerComponent::State;

namespace
{
// These are the three ways a file can have ended, and settle() accepts them all because it may
// follow any of them. Paused and buffering do not count, as a file is still open then.
bool isIdleState(State state)
{
  return state == State::finished || state == State::canceled || state == State::error;
}

// The wide limits leave room for colours shifted by video coding and conversion: (230, 20, 15)
// passes, while (200, 100, 0) fails on its green.
bool isRed(QRgb c)
{
  return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
}
// Mirrors isRed(), so no pixel can be both: one test needs red above 180, the other below 80.
bool isBlue(QRgb c)
{
  return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80;
}
}

class TestPlayerComponent : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  // Before libmpv exists.
  void callsBeforeSetUpOnlyWarn_data();
  void callsBeforeSetUpOnlyWarn();
  void missingVideoElementIsFatal();
  void setUpWithoutControllerIsFatal();
  void otherVideoOutputLeavesItemAlone();

  void setUpDrainsQueuedEventsOnce();

  void fileOptionText_data();
  void fileOptionText();

  // Real playback.
  void playsToTheEndWithPicture();
  void pauseAndPlay();
  void stopGivesCanceled();
  void missingFileGivesError();
  void loadWhilePlayingReplaces();
  void startPositionAndAutoplay();
  void requestWhileLoadingWins_data();
  void requestWhileLoadingWins();
  void audioOnlyLoadsWithoutVideo();
  void pageValuesCannotAddOptions_data();
  void pageValuesCannotAddOptions();
  void hooksAsClientMessages();
  void streamCutOffIsAnError();
  void displaySwitchWaitIsBounded_data();
  void displaySwitchWaitIsBounded();

private:
  void settle();
  // Asks mpv directly instead of trusting the component's own state. It needs the controller, so
  // it works only on the shared player after initTestCase(). Flags arrive as bool, and a track
  // that is switched off reads as false, not as a number.
  QVariant property(const char* name) { return m_player->mpvController()->getProperty(QString::fromLatin1(name)); }

  // Holds the test profile and is passed to each video view. Declared before m_view, it is also
  // destroyed after it.
  QTemporaryDir m_data;
  TestMedia m_media;
  // The singleton, which the test uses but does not own or delete.
  PlayerComponent* m_player = nullptr;
  // Owns the window, and libmpv goes away with it, so resetting it ends playback for m_player.
  std::unique_ptr<QQuickView> m_view;
};

// Directory, media and profile come before the first use of the player because the later steps
// build on them. If a check fails here, Qt Test runs none of the test functions, which is why they
// can use m_player and its controller without asking first.
void TestPlayerComponent::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY2(m_media.create(), "ffmpeg could not make the test media");

  QVERIFY(activateTestProfile(m_data));

  m_player = PlayerComponent::instance();
  m_view.reset(createVideoView(m_data.path()));
  QVERIFY(m_view);
  QVERIFY(setUpPlayerIn(m_player, m_view.get()));
}

// The guards cover a set-up that ended before the player or its controller existed. The stop comes
// before the window is released, while there is still a controller to take it.
void TestPlayerComponent::cleanupTestCase()
{
  if (m_player && m_player->mpvController())
    m_player->stop();
  m_view.reset();
}

// Each row pairs a call with the methods expected to log a warning, in order. Loading has no
// warning of its own: it shows up as the stop and the queueMedia it is made of.
void TestPlayerComponent::callsBeforeSetUpOnlyWarn_data()
{
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QStringList>("warnings");
  QTest::newRow("stop") << "stop" << QStringList{"stop"};
  QTest::newRow("clearQueue") << "clearQueue" << QStringList{"clearQueue"};
  QTest::newRow("queueMedia") << "queueMedia" << QStringList{"queueMedia"};
  QTest::newRow("load") << "load" << QStringList{"stop", "queueMedia"};
  QTest::newRow("pause") << "pause" << QStringList{"pause"};
  QTest::newRow("play") << "play" << QStringList{"play"};
  QTest::newRow("seekTo") << "seekTo" << QStringList{"seekTo"};
}

// Uses a player that is never given a window, so it has no controller throughout. Every call must
// return normally, and load() must still report true.
void TestPlayerComponent::callsBeforeSetUpOnlyWarn()
{
  QFETCH(QString, operation);
  QFETCH(QStringList, warnings);

  TestPlayer player;
  QVERIFY(!player.mpvController());
  QSignalSpy metaData(&player, &PlayerComponent::onMetaData);
  QSignalSpy states(&player, &PlayerComponent::stateChanged);
  LogCapture log;

  const QString url = m_media.url(QStringLiteral("video25.mkv"));
  if (operation == "stop")
    player.stop();
  else if (operation == "clearQueue")
    player.clearQueue();
  else if (operation == "queueMedia")
    player.queueMedia(url, {}, {}, {}, {});
  else if (operation == "load")
    QVERIFY(player.load(url, {{"autoplay", true}}, {}));
  else if (operation == "pause")
    player.pause();
  else if (operation == "play")
    player.play();
  else if (operation == "seekTo")
    player.seekTo(1000);

  // The names become whole log lines, so "stop" turns into "PlayerComponent::stop: mpv not
  // initialized yet". Comparing complete lists catches a missing, extra or reordered warning,
  // while unrelated log lines are filtered out below.
  QStringList expected;
  for (const QString& name : warnings)
    expected << QStringLiteral("PlayerComponent::%1: mpv not initialized yet").arg(name);
  QStringList seen;
  for (const QString& line : log.lines())
    if (line.contains(QLatin1String("mpv not initialized yet")))
      seen << line;
  QCOMPARE(seen, expected);
  // A queued item that went nowhere must not be announced to the page as new metadata.
  QCOMPARE(metaData.count(), 0);
  QCOMPARE(states.count(), 0);
}

void TestPlayerComponent::missingVideoElementIsFatal()
{
  // Plain text is not QML, so this view has no root item and no video element to be found in it.
  QQuickView empty;
  empty.setSource(QUrl(QStringLiteral("data:text/plain,")));
  TestPlayer player;
  // Stays empty when nothing is thrown, so the comparison at the end also fails if the exception
  // is missing.
  QString message;
  try
  {
    player.setQtQuickWindow(&empty);
  }
  catch (const FatalException& e)
  {
    message = e.message;
  }
  QCOMPARE(message, QStringLiteral("Failed to load video element."));
}

// Calls the set-up directly, with no window and so no item that could have supplied a controller.
void TestPlayerComponent::setUpWithoutControllerIsFatal()
{
  TestPlayer player;
  QString message;
  try
  {
    player.setUpMpv();
  }
  catch (const FatalException& e)
  {
    message = e.message;
  }
  QCOMPARE(message, QStringLiteral("Failed to load mpv."));
}

// With a forced video output, the item must become ready without the player attaching to it. The
// log shows both sides: the player's set-up is not called, and the item reports that it is
// waiting.
void TestPlayerComponent::otherVideoOutputLeavesItemAlone()
{
  SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("debug.force_vo"),
                                          QStringLiteral("null"));
  // Reading the value back makes a setting that was not stored fail here, before it can confuse
  // the checks further down.
  QCOMPARE(SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("debug.force_vo")).toString(),
           QStringLiteral("null"));

  std::unique_ptr<QQuickView> view(createVideoView(m_data.path()));
  MpvVideoItem* item = videoItemOf(view.get());
  QSignalSpy ready(item, &MpvAbstractItem::ready);
  TestPlayer player;
  LogCapture log;
  player.attachMainWindow(view.get());
  view->show();
  // The checks for things that did not happen mean something only once the item is ready. The
  // short wait after it gives a late attachment time to show up.
  QTRY_COMPARE(ready.count(), 1);
  QTest::qWait(50);

  QCOMPARE(log.count(QStringLiteral("PlayerComponent::setQtQuickWindow called")), 0);
  QCOMPARE(log.count(QStringLiteral("MpvVideoItem has no player, waiting for setPlayerComponent()")), 1);
  QVERIFY(!player.mpvController());

  // The settings object is shared, and the next test expects a controller after
  // attachMainWindow().
  SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("debug.force_vo"), QString());
}

void TestPlayerComponent::setUpDrainsQueuedEventsOnce()
{
  // A player and a window of its own: the shared one was set up before any test ran. The window goes
  // first, taking libmpv with it, while the player still exists.
  TestPlayer player;
  std::unique_ptr<QQuickView> view(createVideoView(m_data.path()));
  QVERIFY(view);
  // The spies exist before the window is attached, so signals sent during the set-up are counted
  // too.
  QSignalSpy visible(&player, &PlayerComponent::windowVisible);
  QSignalSpy states(&player, &PlayerComponent::stateChanged);
  QSignalSpy wakeups(&player, &PlayerComponent::onMpvEvents);

  player.attachMainWindow(view.get());
  QVERIFY(!player.mpvController());
  view->show();
  // The controller appears only after the window is shown, not when it is attached.
  QTRY_VERIFY(player.mpvController());
  QVERIFY(wakeups.count() >= 1);

  // The initial "vo-configured" value was queued while the set-up ran.
  QTRY_COMPARE(visible.count(), 1);
  QCOMPARE(visible.at(0).at(0).toBool(), false);

  // Extra wakeups find an empty queue and only recompute the unchanged state.
  Q_EMIT player.onMpvEvents();
  Q_EMIT player.onMpvEvents();
  Q_EMIT player.onMpvEvents();
  QTest::qWait(100);
  QCOMPARE(visible.count(), 1);
  // A new player already starts as finished, so working out the same state again must not send
  // stateChanged.
  QCOMPARE(states.count(), 0);
  QCOMPARE(player.state(), State::finished);
}

// The expected texts fix the order of the options: start, aid, sid, vid, pause, user-agent, ad,
// vd. The parts for start, vid and user-agent are left out when they do not apply; the others are
// present in every row.
void TestPlayerComponent::fileOptionText_data()
{
  QTest::addColumn<QVariantMap>("options");
  QTest::addColumn<QVariantMap>("metadata");
  QTest::addColumn<QString>("expected");

  // Audio and subtitles start switched off because the tracks are chosen later, at the preloaded
  // hook. A missing autoplay counts as false.
  QTest::newRow("defaults load paused") << QVariantMap{} << QVariantMap{} << "aid=no,sid=no,pause=yes,ad=,vd=";
  QTest::newRow("autoplay") << QVariantMap{{"autoplay", true}} << QVariantMap{} << "aid=no,sid=no,pause=no,ad=,vd=";
  QTest::newRow("autoplay false") << QVariantMap{{"autoplay", false}} << QVariantMap{}
                                  << "aid=no,sid=no,pause=yes,ad=,vd=";
  // A start of zero gives no start option at all, the same text as when none was given.
  QTest::newRow("start 0") << QVariantMap{{"startMilliseconds", 0}} << QVariantMap{}
                           << "aid=no,sid=no,pause=yes,ad=,vd=";
  QTest::newRow("start 5000000 ms") << QVariantMap{{"startMilliseconds", 5000000}} << QVariantMap{}
                                    << "start=+5000,aid=no,sid=no,pause=yes,ad=,vd=";
  // Milliseconds become seconds with six significant digits: 1234567 / 1000 is 1234.567, written
  // as 1234.57. Longer values switch to exponent form, as in the next row.
  QTest::newRow("start 1234567 ms") << QVariantMap{{"startMilliseconds", 1234567}} << QVariantMap{}
                                    << "start=+1234.57,aid=no,sid=no,pause=yes,ad=,vd=";
  QTest::newRow("start beyond six digits") << QVariantMap{{"startMilliseconds", qlonglong(1234567890123)}}
                                           << QVariantMap{} << "start=+1.23457e+09,aid=no,sid=no,pause=yes,ad=,vd=";
  QTest::newRow("music") << QVariantMap{{"autoplay", true}} << QVariantMap{{"type", "music"}}
                         << "aid=no,sid=no,vid=no,pause=no,ad=,vd=";
  QTest::newRow("video type") << QVariantMap{} << QVariantMap{{"type", "video"}} << "aid=no,sid=no,pause=yes,ad=,vd=";
  // The value is written in mpv's length-prefixed form, %n%text, where n tells the parser how much
  // to take literally. "Agent/1.0" has 9 characters, hence %9%.
  QTest::newRow("user agent") << QVariantMap{} << QVariantMap{{"headers", QVariantMap{{"User-Agent", "Agent/1.0"}}}}
                              << "aid=no,sid=no,pause=yes,user-agent=%9%Agent/1.0,ad=,vd=";
  // The prefix 10 covers all of "A,pause=no", so the comma inside it does not start a new option.
  // The pause=yes before it stays in force.
  QTest::newRow("user agent with option text")
    << QVariantMap{} << QVariantMap{{"headers", QVariantMap{{"User-Agent", "A,pause=no"}}}}
    << "aid=no,sid=no,pause=yes,user-agent=%10%A,pause=no,ad=,vd=";
  // The length counts UTF-8 bytes, not characters: Z takes one byte and é two, so the prefix is 3.
  // A count of 2 would cut the é in half.
  QTest::newRow("user agent length in bytes")
    << QVariantMap{} << QVariantMap{{"headers", QVariantMap{{"User-Agent", QString::fromUtf8("Zé")}}}}
    << QString::fromUtf8("aid=no,sid=no,pause=yes,user-agent=%3%Zé,ad=,vd=");
  // A line break would let the page add headers of its own to the media request.
  QTest::newRow("user agent with a header after it")
    << QVariantMap{} << QVariantMap{{"headers", QVariantMap{{"User-Agent", "A\r\nCookie: b"}}}}
    << "aid=no,sid=no,pause=yes,ad=,vd=";
  // Like a value with a line break, an empty one drops the whole option instead of sending an
  // empty user agent.
  QTest::newRow("empty user agent") << QVariantMap{} << QVariantMap{{"headers", QVariantMap{{"User-Agent", ""}}}}
                                    << "aid=no,sid=no,pause=yes,ad=,vd=";
  QTest::newRow("everything") << QVariantMap{{"startMilliseconds", 1500}, {"autoplay", true}}
                              << QVariantMap{{"type", "music"}, {"headers", QVariantMap{{"User-Agent", "UA"}}}}
                              << "start=+1.5,aid=no,sid=no,vid=no,pause=no,user-agent=%2%UA,ad=,vd=";
}

// The text comes from a static function, so it can be compared exactly without a player or libmpv.
void TestPlayerComponent::fileOptionText()
{
  QFETCH(QVariantMap, options);
  QFETCH(QVariantMap, metadata);
  QFETCH(QString, expected);
  QCOMPARE(PlayerComponent::fileOptionText(options, metadata), expected);
}

// Brings the shared player to rest before a test. The component's state can already be idle while
// the core is still closing a file, so mpv's own idle-active is waited for as well. The last short
// wait lets events still in the queue arrive now, before the caller's spies could count them.
void TestPlayerComponent::settle()
{
  QVERIFY(m_player->mpvController());
  m_player->stop();
  QTRY_VERIFY(isIdleState(m_player->state()));
  QTRY_VERIFY(property("idle-active").toBool());
  QTest::qWait(50);
}

void TestPlayerComponent::playsToTheEndWithPicture()
{
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QSignalSpy finished(m_player, &PlayerComponent::finished);
  QSignalSpy stopped(m_player, &PlayerComponent::stopped);
  QSignalSpy canceled(m_player, &PlayerComponent::canceled);
  QSignalSpy errors(m_player, &PlayerComponent::error);
  QSignalSpy states(m_player, &PlayerComponent::stateChanged);
  QSignalSpy positions(m_player, &PlayerComponent::positionUpdate);
  QSignalSpy durations(m_player, &PlayerComponent::updateDuration);
  QSignalSpy active(m_player, &PlayerComponent::videoPlaybackActive);
  QSignalSpy metaData(m_player, &PlayerComponent::onMetaData);
  LogCapture log;

  const QString url = m_media.url(QStringLiteral("video25.mkv"));
  // The last two arguments choose audio track 1 and no subtitles, which the aid and sid checks
  // below confirm. Only the inner "metadata" map is passed on with onMetaData, not the whole map
  // given here.
  QVERIFY(
    m_player->load(url, {{"autoplay", true}}, {{"frameRate", 25}, {"metadata", QVariantMap{{"Name", "Clip"}}}}, 1, -1));
  QCOMPARE(metaData.count(), 1);
  QCOMPARE(metaData.at(0).at(0).toMap().value("Name").toString(), QStringLiteral("Clip"));
  // The page gets the base of the media address: scheme, host and port stay, while path and query
  // are removed.
  QCOMPARE(metaData.at(0).at(1).toUrl(), QUrl(url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery));

  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QCOMPARE(log.count(QStringLiteral("resuming loading")), 1);
  // The tracks chosen at the preloaded hook.
  QCOMPARE(property("aid").toLongLong(), 1);
  QCOMPARE(property("sid"), QVariant(false));

  QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty(), 5000);
  // The clip lasts 3 seconds; the 100 ms either way allow for rounding in the container.
  QVERIFY(qAbs(durations.last().at(0).toLongLong() - 3000) <= 100);

  QTRY_VERIFY_WITH_TIMEOUT(!active.isEmpty() && active.last().at(0).toBool(), 5000);

  // The picture shows, upright: red above, blue below.
  const auto pictureShows = [this]() {
    // The sample points follow the size of the grabbed image: at 400 rows they are rows 100 and
    // 300. An upside-down picture has blue at row 100 and fails.
    const QImage image = m_view->grabWindow();
    return !image.isNull() && isRed(image.pixel(image.width() / 2, image.height() / 4)) &&
           isBlue(image.pixel(image.width() / 2, image.height() * 3 / 4));
  };
  // The first picture may take long on a loaded machine; the later ones are quick.
  QTRY_VERIFY_WITH_TIMEOUT(pictureShows(), 15000);

  // The picture goes with the item's visibility, and comes back with it.
  MpvVideoItem* item = videoItemOf(m_view.get());
  item->setVisible(false);
  QTRY_VERIFY_WITH_TIMEOUT(!isRed(m_view->grabWindow().pixel(m_view->width() / 2, m_view->height() / 4)), 5000);
  item->setVisible(true);
  QTRY_VERIFY_WITH_TIMEOUT(pictureShows(), 5000);

  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  // A natural end sends both finished and stopped. A cancelled file sends canceled with stopped,
  // and a failed one sends error without stopped, as the later tests check.
  QCOMPARE(stopped.count(), 1);
  QCOMPARE(canceled.count(), 0);
  QCOMPARE(errors.count(), 0);
  // In stateChanged the first argument is the new state and the second the old one.
  QCOMPARE(states.last().at(0).value<State>(), State::finished);
  // libmpv's tries of hardware decoders and sound outputs that are not there are no critical lines.
  QVERIFY2(log.lines(QtCriticalMsg).isEmpty(), qPrintable(log.lines(QtCriticalMsg).join('\n')));
  // libmpv may go idle for a batch while draining the last audio before the file ends.
  const State before = states.last().at(1).value<State>();
  // QTest::toString() returns an array that the caller must free, so a unique_ptr holds it.
  const std::unique_ptr<char[]> beforeName(QTest::toString(before));
  QVERIFY2(before == State::playing || before == State::buffering, beforeName.get());
  QVERIFY(!active.last().at(0).toBool());

  // Positions are in milliseconds and must not run backwards. The last one has to reach 2500 of
  // the 3000, which shows that updates went on until near the end.
  QVERIFY(positions.count() >= 3);
  qulonglong previous = 0;
  for (const QList<QVariant>& args : positions)
  {
    QVERIFY(args.at(0).toULongLong() >= previous);
    previous = args.at(0).toULongLong();
  }
  QVERIFY(previous >= 2500);
}

// Leaves the file playing on purpose: the next test picks it up from there.
void TestPlayerComponent::pauseAndPlay()
{
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QSignalSpy paused(m_player, &PlayerComponent::paused);
  QSignalSpy active(m_player, &PlayerComponent::videoPlaybackActive);

  m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"autoplay", true}}, {}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QTRY_VERIFY_WITH_TIMEOUT(!active.isEmpty() && active.last().at(0).toBool(), 5000);

  m_player->pause();
  QTRY_COMPARE(paused.count(), 1);
  QCOMPARE(m_player->state(), State::paused);
  QCOMPARE(property("pause"), QVariant(true));
  // By the time paused has been seen, the inactive signal must already have been sent, so there is
  // no wait here. After play() it may follow later, so that check does wait.
  QVERIFY(!active.last().at(0).toBool());

  m_player->play();
  QTRY_COMPARE(playing.count(), 2);
  QCOMPARE(m_player->state(), State::playing);
  QTRY_VERIFY(active.last().at(0).toBool());
}

void TestPlayerComponent::stopGivesCanceled()
{
  // Does not call settle(), as that would stop the file this test wants to stop itself. When run
  // alone, or after a failure, it loads a file of its own.
  if (m_player->state() != State::playing)
  {
    QSignalSpy playing(m_player, &PlayerComponent::playing);
    m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"autoplay", true}}, {}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  }
  QSignalSpy canceled(m_player, &PlayerComponent::canceled);
  QSignalSpy stopped(m_player, &PlayerComponent::stopped);
  QSignalSpy finished(m_player, &PlayerComponent::finished);
  QSignalSpy states(m_player, &PlayerComponent::stateChanged);

  m_player->stop();
  QTRY_COMPARE(canceled.count(), 1);
  QCOMPARE(stopped.count(), 1);
  QCOMPARE(finished.count(), 0);
  // The stop may idle the core for one batch before the file ends.
  QVERIFY(states.count() == 1 || states.count() == 2);
  // Two sequences are accepted: playing to canceled directly, or playing to buffering to canceled.
  QCOMPARE(states.first().at(1).value<State>(), State::playing);
  QCOMPARE(states.last().at(0).value<State>(), State::canceled);
  if (states.count() == 2)
    QCOMPARE(states.first().at(0).value<State>(), State::buffering);
}

void TestPlayerComponent::missingFileGivesError()
{
  settle();
  QSignalSpy errors(m_player, &PlayerComponent::error);
  QSignalSpy stopped(m_player, &PlayerComponent::stopped);
  QSignalSpy states(m_player, &PlayerComponent::stateChanged);

  m_player->load(m_media.url(QStringLiteral("does-not-exist.mkv")), {{"autoplay", true}}, {});
  QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 10000);
  // The page receives libmpv's own text for the error code, unchanged.
  QCOMPARE(errors.at(0).at(0).toString(), QString::fromUtf8(mpv_error_string(MPV_ERROR_LOADING_FAILED)));
  QCOMPARE(m_player->state(), State::error);
  QCOMPARE(states.last().at(0).value<State>(), State::error);
  // Gives a late stopped signal time to arrive before checking that there was none.
  QTest::qWait(100);
  QCOMPARE(stopped.count(), 0);

  // The error describes the last file only.
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"autoplay", true}}, {}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  m_player->stop();
  QTRY_COMPARE(m_player->state(), State::canceled);
}

void TestPlayerComponent::loadWhilePlayingReplaces()
{
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"autoplay", true}}, {}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  // Compared again after the second load: the count stays at 1, so the new file replaces the old
  // one instead of queueing behind it.
  QCOMPARE(property("playlist-count").toLongLong(), 1);

  QSignalSpy durations(m_player, &PlayerComponent::updateDuration);
  m_player->load(m_media.url(QStringLiteral("video24.mkv")), {{"autoplay", true}}, {{"frameRate", 23.976}}, 1);
  // The path is waited for first, because the state may still read playing on account of the old
  // file.
  QTRY_COMPARE_WITH_TIMEOUT(property("path").toString(), m_media.url(QStringLiteral("video24.mkv")), 10000);
  QCOMPARE(property("playlist-count").toLongLong(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), State::playing, 10000);
  QTRY_VERIFY(!durations.isEmpty());
  QVERIFY(qAbs(durations.last().at(0).toLongLong() - 2000) <= 100);
  // The film rate is 24000/1001, about 23.97602, so it is compared with a small margin.
  QVERIFY(qAbs(property("container-fps").toDouble() - 23.976) < 0.01);
}

void TestPlayerComponent::startPositionAndAutoplay()
{
  settle();
  QSignalSpy paused(m_player, &PlayerComponent::paused);
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QSignalSpy positions(m_player, &PlayerComponent::positionUpdate);

  // Not told to play: the file opens paused, at its start position.
  m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"startMilliseconds", 10000}}, {}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, 10000);
  QCOMPARE(playing.count(), 0);
  QCOMPARE(property("pause"), QVariant(true));
  QTRY_VERIFY(!positions.isEmpty());
  // The start of 10000 ms may be missed by up to 100 ms either way.
  QVERIFY(positions.last().at(0).toULongLong() >= 9900);
  QVERIFY(positions.last().at(0).toULongLong() <= 10100);

  m_player->play();
  QTRY_COMPARE(playing.count(), 1);
}

// In every row autoplay asks for the opposite of the request that follows, so the right result can
// come only from the request. The first column varies the pause state left over from the previous
// file, which must not decide the outcome either.
void TestPlayerComponent::requestWhileLoadingWins_data()
{
  QTest::addColumn<bool>("previousPaused");
  QTest::addColumn<bool>("autoplay");
  QTest::addColumn<bool>("pauseRequest");

  // Given at once after the load, before libmpv has even started the file.
  QTest::newRow("pause, over a playing file") << false << true << true;
  QTest::newRow("pause, over a paused file") << true << true << true;
  QTest::newRow("play, over a playing file") << false << false << false;
  QTest::newRow("play, over a paused file") << true << false << false;
}

void TestPlayerComponent::requestWhileLoadingWins()
{
  QFETCH(bool, previousPaused);
  QFETCH(bool, autoplay);
  QFETCH(bool, pauseRequest);

  settle();
  {
    // This spy lives only inside the block, so the second one with the same name counts nothing
    // from the first file.
    QSignalSpy playing(m_player, &PlayerComponent::playing);
    m_player->load(m_media.url(QStringLiteral("video25.mkv")), {{"autoplay", true}}, {}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
    if (previousPaused)
    {
      m_player->pause();
      QTRY_COMPARE(m_player->state(), State::paused);
    }
  }

  QSignalSpy paused(m_player, &PlayerComponent::paused);
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QSignalSpy durations(m_player, &PlayerComponent::updateDuration);
  m_player->load(m_media.url(QStringLiteral("long.mkv")), {{"autoplay", autoplay}}, {}, 1);
  if (pauseRequest)
    m_player->pause();
  else
    m_player->play();

  // The new file is open once its duration is known; its own options were applied before that.
  QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty() && qAbs(durations.last().at(0).toLongLong() - 30000) <= 100, 10000);
  const State expected = pauseRequest ? State::paused : State::playing;
  QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), expected, 10000);
  // The state is checked again after half a second to catch an option or event that overturns it
  // late. The wait also separates the two cases by position: a paused file stays below 0.3 s, a
  // playing one has passed 0.2 s.
  QTest::qWait(500);
  QCOMPARE(m_player->state(), expected);
  QCOMPARE(property("pause"), QVariant(pauseRequest));
  if (pauseRequest)
  {
    QVERIFY2(paused.count() >= 1, "the page hears the file start paused");
    QCOMPARE(playing.count(), 0);
    QVERIFY(property("playback-time").toDouble() < 0.3);
  }
  else
  {
    QVERIFY2(playing.count() >= 1, "the page hears the file start playing");
    QVERIFY(property("playback-time").toDouble() > 0.2);
  }
}

void TestPlayerComponent::audioOnlyLoadsWithoutVideo()
{
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QSignalSpy finished(m_player, &PlayerComponent::finished);
  // A video file given as music: no video track at all.
  m_player->load(m_media.url(QStringLiteral("video25.mkv")), {{"autoplay", true}}, {{"type", "music"}}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QCOMPARE(property("vid"), QVariant(false));
  QCOMPARE(property("aid").toLongLong(), 1);
  m_player->stop();
  QTRY_VERIFY(isIdleState(m_player->state()));

  // An audio file.
  m_player->load(m_media.url(QStringLiteral("audio.flac")), {{"autoplay", true}}, {{"type", "music"}}, 1);
  // The spy spans both loads, so the second file brings the count to 2.
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 2, 10000);
  QCOMPARE(property("vid"), QVariant(false));
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
}

// Each text would change playback if its commas were read as option separators. The rows with
// quotes, percent signs and brackets use characters that mpv's option parser treats as quoting.
void TestPlayerComponent::pageValuesCannotAddOptions_data()
{
  QTest::addColumn<QString>("userAgent");
  QTest::newRow("pause") << "Agent/1.0,pause=no";
  QTest::newRow("script") << "Agent,script=/tmp/evil.lua,start=+2";
  QTest::newRow("quotes and percent") << "A\"B,pause=no\",%5%x,pause=no";
  QTest::newRow("brackets") << "[x,pause=no],vid=no";
  QTest::newRow("non-ascii") << QString::fromUtf8("Zé ñ,pause=no");
}

// Loads without autoplay, so the file must open paused. A pause=no that got through would send
// playing, and the other embedded options would show in scripts, start or vid.
void TestPlayerComponent::pageValuesCannotAddOptions()
{
  QFETCH(QString, userAgent);
  settle();
  QSignalSpy paused(m_player, &PlayerComponent::paused);
  QSignalSpy playing(m_player, &PlayerComponent::playing);

  m_player->load(m_media.url(QStringLiteral("long.mkv")), {}, {{"headers", QVariantMap{{"User-Agent", userAgent}}}}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, 10000);

  // The whole text is the user agent, and nothing else changed.
  QCOMPARE(property("user-agent").toString(), userAgent);
  QCOMPARE(property("pause"), QVariant(true));
  QCOMPARE(property("scripts").toList(), QVariantList());
  QCOMPARE(property("start").toString(), QStringLiteral("none"));
  // The video track is chosen at the preloaded hook, maybe just after the pause was seen.
  QTRY_COMPARE(property("vid").toLongLong(), 1);
  QCOMPARE(playing.count(), 0);
}

void TestPlayerComponent::hooksAsClientMessages()
{
  settle();
  LogCapture log;
  // Messages sent to the player's own client name arrive in its event queue like those of a real
  // hook. The core is idle, so the made-up reply ids belong to no file being loaded.
  const QString client = QString::fromUtf8(mpv_client_name(m_player->mpvController()->mpv()));

  // Two arguments only: ignored.
  m_player->mpvController()->command(QStringList{"script-message-to", client, "hook_run", "1"});
  // Nothing is meant to happen, so there is no signal to wait for, only a fixed time in which a
  // wrong reaction could appear.
  QTest::qWait(200);
  QCOMPARE(log.count(QStringLiteral("resuming loading")), 0);

  // The load hook's reply id: released at once (no display switch) with a hook-ack of the given id.
  m_player->mpvController()->command(QStringList{"script-message-to", client, "hook_run", "1", "987654"});
  QTRY_COMPARE(log.count(QStringLiteral("resuming loading")), 1);
  // The acknowledgement is recognised by its quoted command text in the log, which ties it to the
  // reply id just sent.
  QTRY_VERIFY(log.count(QStringLiteral("\"hook-ack\", \"987654\"")) == 1);

  // The preloaded hook's: streams, then the acknowledgement, without a log line.
  m_player->mpvController()->command(QStringList{"script-message-to", client, "hook_run", "2", "123456"});
  QTRY_VERIFY(log.count(QStringLiteral("\"hook-ack\", \"123456\"")) == 1);
  // Still the one line from the load hook, as the capture covers the whole test.
  QCOMPARE(log.count(QStringLiteral("resuming loading")), 1);

  // Anything else: ignored.
  m_player->mpvController()->command(QStringList{"script-message-to", client, "hook_run", "3", "555"});
  m_player->mpvController()->command(QStringList{"script-message-to", client, "other", "1", "556"});
  QTest::qWait(200);
  QCOMPARE(log.count(QStringLiteral("\"555\"")), 0);
  QCOMPARE(log.count(QStringLiteral("\"556\"")), 0);
}

void TestPlayerComponent::streamCutOffIsAnError()
{
  settle();
  QSignalSpy finished(m_player, &PlayerComponent::finished);
  QSignalSpy errors(m_player, &PlayerComponent::error);
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  LogCapture log;
  // The server goes away a quarter into the film.
  const QString name = QStringLiteral("cut.mkv");
  // Works on a copy so that the cut does not affect long.mkv for other tests. QFile::copy() does
  // not overwrite, so the name must be new in the media directory.
  QVERIFY(QFile::copy(m_media.path(QStringLiteral("long.mkv")), m_media.path(name)));
  m_media.server().cutAfter(name, QFileInfo(m_media.path(name)).size() / 4);
  m_player->load(m_media.url(name), {{"autoplay", true}}, {}, 1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  // libmpv retries, then ends the file as if it had played to its end.
  QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || !finished.isEmpty(), 40000);
  QCOMPARE(finished.count(), 0);
  QCOMPARE(errors.count(), 1);
  // The message has to come from the network side, not be a general playback error. The request
  // count afterwards proves that libmpv did try again.
  QVERIFY2(errors.at(0).at(0).toString().startsWith(QLatin1String("http: ")),
           qPrintable(errors.at(0).at(0).toString()));
  QVERIFY(m_media.server().requestsFor(name) > 1);
}

// The setting is in seconds and the wait in milliseconds, held between 0 and 60000: 3 gives 3000,
// -1 gives 0 and 1e12 gives 60000. The last row would be 3000000000 ms, more than the 2147483647
// that fits into an int.
void TestPlayerComponent::displaySwitchWaitIsBounded_data()
{
  QTest::addColumn<QVariant>("delay");
  QTest::addColumn<int>("waited");

  QTest::newRow("default") << QVariant(3) << 3000;
  QTest::newRow("none") << QVariant(0) << 0;
  // The page can store any number: one that never fires or overflows the timer would hold the file
  // and every later one for good.
  QTest::newRow("negative") << QVariant(-1) << 0;
  QTest::newRow("huge") << QVariant(1e12) << 60000;
  QTest::newRow("past int") << QVariant(qlonglong(3000000)) << 60000;
}

// Uses a player on its own bare mpv, apart from the shared one. The wait applies to the loads that
// give a frame rate; the load without one is not held.
void TestPlayerComponent::displaySwitchWaitIsBounded()
{
  QFETCH(QVariant, delay);
  QFETCH(int, waited);

  SettingsComponent* settings = SettingsComponent::instance();
  settings->setValue("video", "refreshrate.auto_switch", true);
  settings->setValue("main", "fullscreen", true);
  settings->setValue("video", "refreshrate.delay", delay);
  PlayerOnBareMpv mpv;
  mpv.player.setDisplaySwitches(true);
  QSignalSpy playing(&mpv.player, &PlayerComponent::playing);
  LogCapture log;

  mpv.player.load(m_media.url(QStringLiteral("video24.mkv")), {{"autoplay", true}}, {{"frameRate", 23.976}}, 1);
  QTRY_COMPARE(log.count(QStringLiteral("waiting %1 msec after rate switch before loading").arg(waited)), 1);
  // Waits of up to 3 seconds are sat through, with 10 more seconds for the file to start. A full
  // minute would be too slow, so that case only checks that the file is held and can be replaced.
  if (waited <= 3000)
  {
    QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, waited + 10000);
  }
  else
  {
    // Still held: a file without a frame rate replaces it and plays at once.
    QTest::qWait(500);
    QCOMPARE(playing.count(), 0);
    mpv.player.load(m_media.url(QStringLiteral("video25.mkv")), {{"autoplay", true}}, {}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
    QTRY_VERIFY(mpv.property("path").toString().endsWith("video25.mkv"));
  }

  // A stop lets a held file go too.
  mpv.player.load(m_media.url(QStringLiteral("video24.mkv")), {{"autoplay", true}}, {{"frameRate", 23.976}}, 1);
  // The same capture is still running, so the second held load brings the count to 2.
  QTRY_COMPARE(log.count(QStringLiteral("waiting %1 msec after rate switch before loading").arg(waited)), 2);
  mpv.player.stop();
  // Idle has to be reached within the default time of QTRY_VERIFY, far less than the longest wait,
  // so the stop itself must have released the file.
  QTRY_VERIFY(mpv.property("idle-active").toBool());

  // Puts the shared settings back so that later rows and tests start without display switching.
  settings->setValue("video", "refreshrate.auto_switch", false);
  settings->setValue("main", "fullscreen", false);
  settings->setValue("video", "refreshrate.delay", 3);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included at
// the end.
PLAYER_TEST_MAIN(TestPlayerComponent)
#include "tst_playercomponent.moc"
