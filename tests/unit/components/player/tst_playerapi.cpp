#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "PlayerTestSupport.h"
#include "support/MediaHttpServer.h"
#include "input/InputComponent.h"
#include "mpv/MpvController.h"
#include "components/player/MpvCommandPolicy.h"
#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"

using State = PlayerComponent::State;

namespace
{
bool isIdleState(State state)
{
  return state == State::finished || state == State::canceled || state == State::error;
}

bool runFfmpeg(QStringList args)
{
  args = QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + args;
  QProcess process;
  process.start(QStringLiteral("ffmpeg"), args);
  if (!process.waitForFinished(120000) || process.exitCode() != 0)
  {
    qWarning() << "ffmpeg failed:" << process.readAllStandardError();
    return false;
  }
  return true;
}

bool writeFile(const QString& path, const QByteArray& contents)
{
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QByteArray subtitleText(const char* words)
{
  return QByteArray("1\n00:00:00,000 --> 00:00:19,000\n") + words + "\n\n";
}

// A 4:3 and a 16:9 clip, each with two audio and two subtitle tracks, an external subtitle file and
// an audio file of 2.6 seconds.
class ApiMedia
{
public:
  bool create()
  {
    if (!m_dir.isValid())
      return false;
    if (!writeFile(path("eng.srt"), subtitleText("english")) || !writeFile(path("fre.srt"), subtitleText("francais")) ||
        !writeFile(path("extra.srt"), subtitleText("external")))
      return false;
    return makeTracks(QStringLiteral("tracks.mkv"), QStringLiteral("160x90")) &&
           makeTracks(QStringLiteral("tracks43.mkv"), QStringLiteral("120x90")) &&
           runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=2.6", "-c:a", "flac", path("short.flac")});
  }

  QString path(const QString& name) const { return m_dir.filePath(name); }
  // Served the way the server streams media: the player plays only http and https.
  QString url(const QString& name) const
  {
    if (!m_server)
      m_server = std::make_unique<MediaHttpServer>(m_dir.path());
    return m_server->url(name);
  }
  QString dir() const { return m_dir.path(); }

private:
  bool makeTracks(const QString& name, const QString& size)
  {
    return runFfmpeg({"-f",
                      "lavfi",
                      "-i",
                      QStringLiteral("color=c=red:s=%1:r=25:d=20").arg(size),
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=440:duration=20",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=frequency=880:duration=20",
                      "-i",
                      path("eng.srt"),
                      "-i",
                      path("fre.srt"),
                      "-map",
                      "0:v",
                      "-map",
                      "1:a",
                      "-map",
                      "2:a",
                      "-map",
                      "3:s",
                      "-map",
                      "4:s",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:a",
                      "aac",
                      "-c:s",
                      "srt",
                      "-metadata:s:a:0",
                      "language=eng",
                      "-metadata:s:a:1",
                      "language=ger",
                      "-metadata:s:s:0",
                      "language=eng",
                      "-metadata:s:s:1",
                      "language=fre",
                      "-t",
                      "20",
                      path(name)});
  }

  QTemporaryDir m_dir;
  mutable std::unique_ptr<MediaHttpServer> m_server;
};
}

class TestPlayerApi : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();

  // Before libmpv exists.
  void callsBeforeSetUpOnlyWarn_data();
  void callsBeforeSetUpOnlyWarn();
  void quietCallsBeforeSetUp();

  // Stores and echoes, no libmpv needed.
  void echoSignals_data();
  void echoSignals();
  void videoRectangleChanges();
  void webPlaylist();
  void videoOnlyModeHidesThePage();

  void streamsAtThePreloadedHook_data();
  void streamsAtThePreloadedHook();
  void reselectStream_data();
  void reselectStream();
  void externalSubtitleAddedOnce();
  void seekPositionAndDuration();
  void volumeAndMute();
  void delaysAndRate();
  void audioDevices();
  void aspectFromTheSetting_data();
  void aspectFromTheSetting();
  void videoInformation();
  void videoInformationCutsAndMasks();

  void refusedCommands_data();
  void refusedCommands();
  void userCommandPassesCommandsThrough();
  void userCommandStartsNoProgram_data();
  void userCommandStartsNoProgram();
  void noScriptThatRunsCommands();
  void pageAddressesDoNoHarm_data();
  void pageAddressesDoNoHarm();
  void hostCommandPlayer();

private:
  void settle();
  void playTracks(const QString& name = QStringLiteral("tracks.mkv"), const QVariant& audio = 1,
                  const QVariant& subtitle = -1);
  QVariant property(const char* name) { return m_player->mpvController()->getProperty(QString::fromLatin1(name)); }
  QVariantList externalTracks();

  QTemporaryDir m_data;
  ApiMedia m_media;
  PlayerComponent* m_player = nullptr;
  std::unique_ptr<QQuickView> m_view;
};

void TestPlayerApi::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY2(m_media.create(), "ffmpeg could not make the test media");

  QVERIFY(activateTestProfile(m_data));

  m_player = PlayerComponent::instance();
  m_view.reset(createVideoView(m_data.path()));
  QVERIFY(m_view);
  QVERIFY(setUpPlayerIn(m_player, m_view.get()));
}

void TestPlayerApi::cleanupTestCase()
{
  if (m_player && m_player->mpvController())
    m_player->stop();
  m_view.reset();
}

void TestPlayerApi::callsBeforeSetUpOnlyWarn_data()
{
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("warning");

  for (const char* name : {"setVolume", "volume", "setMuted", "muted", "getAudioDeviceList", "setAudioDevice",
                           "setSubtitleDelay", "setPlaybackRate", "getPosition", "getDuration"})
    QTest::newRow(name) << name << name;
  QTest::newRow("setAudioStream") << "setAudioStream"
                                  << "reselectStream";
  QTest::newRow("setSubtitleStream") << "setSubtitleStream"
                                     << "reselectStream";
}

void TestPlayerApi::callsBeforeSetUpOnlyWarn()
{
  QFETCH(QString, operation);
  QFETCH(QString, warning);

  TestPlayer player;
  QVERIFY(!player.mpvController());
  QSignalSpy rates(&player, &PlayerComponent::playbackRateChanged);
  LogCapture log;

  const std::map<QString, std::function<QVariant()>> calls{
    {"setVolume",
     [&player] {
       player.setVolume(50);
       return QVariant();
     }},
    {"volume", [&player] { return QVariant(player.volume()); }},
    {"setMuted",
     [&player] {
       player.setMuted(true);
       return QVariant();
     }},
    {"muted", [&player] { return QVariant(player.muted()); }},
    {"getAudioDeviceList", [&player] { return player.getAudioDeviceList(); }},
    {"setAudioDevice",
     [&player] {
       player.setAudioDevice("auto");
       return QVariant();
     }},
    {"setSubtitleDelay",
     [&player] {
       player.setSubtitleDelay(100);
       return QVariant();
     }},
    {"setPlaybackRate",
     [&player] {
       player.setPlaybackRate(1500);
       return QVariant();
     }},
    {"getPosition", [&player] { return QVariant(player.getPosition()); }},
    {"getDuration", [&player] { return QVariant(player.getDuration()); }},
    {"setAudioStream",
     [&player] {
       player.setAudioStream(2);
       return QVariant();
     }},
    {"setSubtitleStream",
     [&player] {
       player.setSubtitleStream("#,file:///x.srt");
       return QVariant();
     }},
  };
  const QVariant answer = calls.at(operation)();

  if (operation == "volume" || operation == "getPosition" || operation == "getDuration")
    QCOMPARE(answer.toLongLong(), 0);
  else if (operation == "muted")
    QCOMPARE(answer, QVariant(false));
  else
    QVERIFY(!answer.isValid());

  QStringList seen;
  for (const QString& line : log.lines())
    if (line.contains(QLatin1String("mpv not initialized yet")))
      seen << line;
  QCOMPARE(seen, QStringList{QStringLiteral("PlayerComponent::%1: mpv not initialized yet").arg(warning)});
  QCOMPARE(rates.count(), 0);
}

void TestPlayerApi::quietCallsBeforeSetUp()
{
  TestPlayer player;
  LogCapture log;
  player.userCommand(QStringLiteral("set pause yes"));
  player.setAudioDelay(200);
  QCOMPARE(player.videoInformation(), QString());
  for (const QString& line : log.lines())
    QVERIFY2(!line.contains(QLatin1String("not initialized")), qPrintable(line));
}

void TestPlayerApi::echoSignals_data()
{
  QTest::addColumn<QByteArray>("method");
  QTest::addColumn<QByteArray>("signal");
  QTest::addColumn<QVariantList>("arguments");

  const QVariantMap metadata{{"Name", "Clip"}, {"RunTimeTicks", qlonglong(50000000)}};
  QTest::newRow("shuffle") << QByteArray("notifyShuffleChange") << QByteArray(SIGNAL(shuffleChanged(bool)))
                           << QVariantList{true};
  QTest::newRow("repeat") << QByteArray("notifyRepeatChange") << QByteArray(SIGNAL(repeatChanged(QString)))
                          << QVariantList{"RepeatOne"};
  QTest::newRow("fullscreen") << QByteArray("notifyFullscreenChange") << QByteArray(SIGNAL(fullscreenChanged(bool)))
                              << QVariantList{true};
  QTest::newRow("rate") << QByteArray("notifyRateChange") << QByteArray(SIGNAL(rateChanged(double)))
                        << QVariantList{1.25};
  QTest::newRow("queue") << QByteArray("notifyQueueChange") << QByteArray(SIGNAL(queueChanged(bool, bool)))
                         << QVariantList{true, false};
  QTest::newRow("stop") << QByteArray("notifyPlaybackStop") << QByteArray(SIGNAL(playbackStopped(bool)))
                        << QVariantList{true};
  QTest::newRow("duration") << QByteArray("notifyDurationChange") << QByteArray(SIGNAL(durationChanged(qlonglong)))
                            << QVariantList{qlonglong(5400900)};
  QTest::newRow("state") << QByteArray("notifyPlaybackState") << QByteArray(SIGNAL(playbackStateChanged(QString)))
                         << QVariantList{"Paused"};
  QTest::newRow("position") << QByteArray("notifyPosition") << QByteArray(SIGNAL(positionChanged(qlonglong)))
                            << QVariantList{qlonglong(12345)};
  QTest::newRow("seek") << QByteArray("notifySeek") << QByteArray(SIGNAL(seekPerformed(qlonglong)))
                        << QVariantList{qlonglong(-1)};
  QTest::newRow("metadata") << QByteArray("notifyMetadata") << QByteArray(SIGNAL(metadataChanged(QVariantMap)))
                            << QVariantList{metadata};
  QTest::newRow("volume") << QByteArray("notifyVolumeChange") << QByteArray(SIGNAL(volumeChanged(double)))
                          << QVariantList{0.5};
}

void TestPlayerApi::echoSignals()
{
  QFETCH(QByteArray, method);
  QFETCH(QByteArray, signal);
  QFETCH(QVariantList, arguments);

  // Called the way the web channel calls them: by name, with the page's values.
  TestPlayer player;
  QSignalSpy spy(&player, signal.constData());
  QVERIFY(spy.isValid());
  const QMetaObject* meta = player.metaObject();
  int index = -1;
  for (int i = 0; i < meta->methodCount(); ++i)
    if (meta->method(i).name() == method)
      index = i;
  QVERIFY(index >= 0);
  const QMetaMethod invokable = meta->method(index);
  QCOMPARE(invokable.parameterCount(), arguments.size());

  QVariantList converted = arguments;
  QGenericArgument args[2];
  for (int i = 0; i < converted.size(); ++i)
  {
    QVERIFY(converted[i].convert(QMetaType(invokable.parameterType(i))));
    args[i] = QGenericArgument(converted[i].typeName(), converted[i].constData());
  }
  QVERIFY(invokable.invoke(&player, Qt::DirectConnection, args[0], args[1]));

  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0), arguments);
}

void TestPlayerApi::videoRectangleChanges()
{
  TestPlayer player;
  QSignalSpy changed(&player, &PlayerComponent::onVideoRecangleChanged);
  QCOMPARE(player.videoRectangle(), QRect(-1, 0, 0, 0));

  player.setVideoRectangle(0, 0, 0, 0);
  QCOMPARE(changed.count(), 1);
  player.setVideoRectangle(0, 0, 0, 0);
  QCOMPARE(changed.count(), 1);
  player.setVideoRectangle(-1, 0, 0, 0);
  QCOMPARE(changed.count(), 2);
  player.setVideoRectangle(10, 20, 300, 200);
  QCOMPARE(changed.count(), 3);
  QCOMPARE(player.videoRectangle(), QRect(10, 20, 300, 200));
}

void TestPlayerApi::webPlaylist()
{
  TestPlayer player;
  QSignalSpy changed(&player, &PlayerComponent::webPlaylistChanged);
  QCOMPARE(player.getWebPlaylist(), QVariantList());
  QCOMPARE(player.getCurrentWebPlaylistItemId(), QString());

  const QVariantList playlist{QVariantMap{{"Id", "a"}}, QVariantMap{{"Id", "b"}}};
  player.setWebPlaylist(playlist, QStringLiteral("b"));
  QCOMPARE(player.getWebPlaylist(), playlist);
  QCOMPARE(player.getCurrentWebPlaylistItemId(), QStringLiteral("b"));
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.at(0).at(0).toList(), playlist);
  QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("b"));

  player.setWebPlaylist({}, QString());
  QCOMPARE(player.getWebPlaylist(), QVariantList());
  QCOMPARE(changed.count(), 2);
}

void TestPlayerApi::videoOnlyModeHidesThePage()
{
  const QString qmlPath = m_data.filePath(QStringLiteral("web.qml"));
  QVERIFY(writeFile(qmlPath,
                    "import QtQuick\nimport Lumivane 1.0\nItem { width: 100; height: 100\n"
                    "  MpvVideoItem { objectName: \"video\"; anchors.fill: parent }\n"
                    "  Item { anchors.fill: parent; Rectangle { objectName: \"web\"; anchors.fill: parent } }\n}\n"));
  QQuickView view;
  view.setSource(QUrl::fromLocalFile(qmlPath));
  QCOMPARE(view.status(), QQuickView::Ready);
  auto* web = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("web"));
  QVERIFY(web);

  TestPlayer player;
  // Without a window nothing is touched.
  player.setVideoOnlyMode(true);
  QVERIFY(web->isVisible());

  // The view is never shown: the item does not set libmpv up for this player.
  player.attachMainWindow(&view);
  player.setVideoOnlyMode(true);
  QVERIFY(!web->isVisible());
  player.setVideoOnlyMode(true);
  QVERIFY(!web->isVisible());
  player.setVideoOnlyMode(false);
  QVERIFY(web->isVisible());
}

void TestPlayerApi::settle()
{
  QVERIFY(m_player->mpvController());
  m_player->stop();
  QTRY_VERIFY(isIdleState(m_player->state()));
  QTRY_VERIFY(property("idle-active").toBool());
}

void TestPlayerApi::playTracks(const QString& name, const QVariant& audio, const QVariant& subtitle)
{
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  QVERIFY(m_player->load(m_media.url(name), {{"autoplay", true}}, {{"type", "video"}}, audio, subtitle));
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
}

QVariantList TestPlayerApi::externalTracks()
{
  QVariantList found;
  for (const QVariant& entry : property("track-list").toList())
    if (entry.toMap().value("external").toBool())
      found << entry;
  return found;
}

void TestPlayerApi::streamsAtThePreloadedHook_data()
{
  QTest::addColumn<QVariant>("audio");
  QTest::addColumn<QVariant>("subtitle");
  QTest::addColumn<QVariant>("aid");
  QTest::addColumn<QVariant>("sid");

  QTest::newRow("second audio, second subtitle") << QVariant(2) << QVariant(2) << QVariant(2) << QVariant(2);
  QTest::newRow("first audio, no subtitle") << QVariant(1) << QVariant(-1) << QVariant(1) << QVariant(false);
  QTest::newRow("by id") << QVariant("#2") << QVariant("#1") << QVariant(2) << QVariant(1);
  // A load with three arguments gives no selectors at all: neither track plays.
  QTest::newRow("no selectors") << QVariant() << QVariant() << QVariant(false) << QVariant(false);
}

void TestPlayerApi::streamsAtThePreloadedHook()
{
  QFETCH(QVariant, audio);
  QFETCH(QVariant, subtitle);
  QFETCH(QVariant, aid);
  QFETCH(QVariant, sid);

  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  const QString url = m_media.url(QStringLiteral("tracks.mkv"));
  if (audio.isValid())
    QVERIFY(m_player->load(url, {{"autoplay", true}}, {}, audio, subtitle));
  else
    QVERIFY(m_player->load(url, {{"autoplay", true}}, {}));
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);

  QCOMPARE(property("aid"), aid.typeId() == QMetaType::Bool ? aid : QVariant(aid.toLongLong()));
  QCOMPARE(property("sid"), sid.typeId() == QMetaType::Bool ? sid : QVariant(sid.toLongLong()));
}

void TestPlayerApi::reselectStream_data()
{
  QTest::addColumn<bool>("subtitles");
  QTest::addColumn<QVariant>("selector");
  QTest::addColumn<QVariant>("expected");

  const QString extra = QStringLiteral("#,") + m_media.url(QStringLiteral("extra.srt"));
  QTest::newRow("sub -1") << true << QVariant(-1) << QVariant(false);
  QTest::newRow("sub 2") << true << QVariant(2) << QVariant(qlonglong(2));
  QTest::newRow("sub 2 from the page") << true << QVariant(2.0) << QVariant(qlonglong(2));
  QTest::newRow("sub text 1") << true << QVariant("1") << QVariant(qlonglong(1));
  QTest::newRow("sub empty text") << true << QVariant("") << QVariant(qlonglong(0));
  QTest::newRow("sub invalid") << true << QVariant() << QVariant(false);
  QTest::newRow("sub #2") << true << QVariant("#2") << QVariant(qlonglong(2));
  QTest::newRow("sub external") << true << QVariant(extra) << QVariant(qlonglong(3));
  QTest::newRow("sub missing external") << true << QVariant("#," + m_media.url("missing.srt")) << QVariant(false);
  QTest::newRow("audio #1") << false << QVariant("#1") << QVariant(qlonglong(1));
  QTest::newRow("audio 2") << false << QVariant(2) << QVariant(qlonglong(2));
  QTest::newRow("audio -1") << false << QVariant(-1) << QVariant(false);
  QTest::newRow("audio invalid") << false << QVariant() << QVariant(false);
  // A file without audio gives no track, and audio falls back to the first.
  QTest::newRow("audio external without audio") << false << QVariant(extra) << QVariant(qlonglong(1));
}

void TestPlayerApi::reselectStream()
{
  QFETCH(bool, subtitles);
  QFETCH(QVariant, selector);
  QFETCH(QVariant, expected);

  // Start from the other track than the one expected, so that a selection that does nothing shows. A file
  // left playing by an earlier function may be near its end and finish within the row (the tracks go with
  // it): one with less than half its 20 s left starts again.
  if (m_player->state() != State::playing || !property("path").toString().endsWith(QLatin1String("tracks.mkv")) ||
      property("time-remaining").toDouble() < 10)
    playTracks();
  if (subtitles)
  {
    m_player->setSubtitleStream(1);
    QCOMPARE(property("sid").toLongLong(), 1);
    if (expected == QVariant(qlonglong(1)))
      m_player->setSubtitleStream(2);
    m_player->setSubtitleStream(selector);
    // An external track is chosen once libmpv has added it.
    QTRY_COMPARE(property("sid"), expected);
  }
  else
  {
    m_player->setAudioStream(2);
    if (expected == QVariant(qlonglong(2)))
      m_player->setAudioStream(1);
    m_player->setAudioStream(selector);
    QTRY_COMPARE(property("aid"), expected);
  }
}

void TestPlayerApi::externalSubtitleAddedOnce()
{
  playTracks();
  const QString url = m_media.url(QStringLiteral("extra.srt"));
  QCOMPARE(externalTracks().size(), 0);

  m_player->setSubtitleStream(QStringLiteral("#,") + url);
  QTRY_COMPARE(externalTracks().size(), 1);
  const QVariantMap track = externalTracks().at(0).toMap();
  QCOMPARE(track.value("type").toString(), QStringLiteral("sub"));
  QTRY_COMPARE(property("sid").toLongLong(), track.value("id").toLongLong());

  m_player->setSubtitleStream(-1);
  QCOMPARE(property("sid"), QVariant(false));
  m_player->setSubtitleStream(QStringLiteral("#,") + url);
  QCOMPARE(externalTracks().size(), 1);
  QCOMPARE(property("sid").toLongLong(), track.value("id").toLongLong());

  // With the id given as well: still the loaded file, no second copy.
  m_player->setSubtitleStream(QStringLiteral("#%1,%2").arg(track.value("id").toLongLong()).arg(url));
  QCOMPARE(externalTracks().size(), 1);

  // Applied again at the next file's preloaded hook, where the file is loaded anew.
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  m_player->load(m_media.url(QStringLiteral("tracks.mkv")), {{"autoplay", true}}, {}, 1, QStringLiteral("#,") + url);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QTRY_COMPARE(externalTracks().size(), 1);
  QTRY_COMPARE(property("sid").toLongLong(), 3);
}

void TestPlayerApi::seekPositionAndDuration()
{
  playTracks();
  m_player->pause();
  QTRY_COMPARE(m_player->state(), State::paused);

  m_player->seekTo(12345);
  QTRY_VERIFY(qAbs(property("playback-time").toDouble() - 12.345) < 0.05);
  QTRY_VERIFY(!property("seeking").toBool());
  const qlonglong position = m_player->getPosition();
  QCOMPARE(position, qlonglong(property("playback-time").toDouble() * 1000));
  QVERIFY2(qAbs(position - 12345) <= 40, QByteArray::number(position));
  QCOMPARE(m_player->getDuration(), 20);

  // 2.6 seconds: whole seconds, cut, not rounded.
  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  m_player->load(m_media.url(QStringLiteral("short.flac")), {{"autoplay", true}}, {{"type", "music"}}, "#1", "");
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QVERIFY(qAbs(property("duration").toDouble() - 2.6) < 0.05);
  QCOMPARE(m_player->getDuration(), 2);

  settle();
  QCOMPARE(m_player->getPosition(), 0);
  QCOMPARE(m_player->getDuration(), 0);
}

void TestPlayerApi::volumeAndMute()
{
  playTracks();
  m_player->setVolume(42);
  QCOMPARE(property("volume").toDouble(), 42.0);
  QCOMPARE(m_player->volume(), 42);
  m_player->setVolume(0);
  QCOMPARE(m_player->volume(), 0);
  m_player->setVolume(100);
  QCOMPARE(m_player->volume(), 100);

  m_player->setMuted(true);
  QCOMPARE(property("mute"), QVariant(true));
  QVERIFY(m_player->muted());
  m_player->setMuted(false);
  QCOMPARE(property("mute"), QVariant(false));
  QVERIFY(!m_player->muted());
}

void TestPlayerApi::delaysAndRate()
{
  playTracks();
  m_player->setSubtitleDelay(-1500);
  QCOMPARE(property("sub-delay").toDouble(), -1.5);
  m_player->setSubtitleDelay(0);
  QCOMPARE(property("sub-delay").toDouble(), 0.0);

  QSignalSpy rates(m_player, &PlayerComponent::playbackRateChanged);
  m_player->setPlaybackRate(1500);
  QCOMPARE(property("speed").toDouble(), 1.5);
  QCOMPARE(rates.count(), 1);
  QCOMPARE(rates.at(0).at(0).toDouble(), 1.5);
  m_player->setPlaybackRate(1000);
  QCOMPARE(property("speed").toDouble(), 1.0);

  // No display rate is known here: the "normal" offset of the settings is added.
  m_player->setAudioDelay(250);
  QCOMPARE(property("audio-delay").toDouble(), 0.25);
  SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("audio_delay.normal"), -100);
  SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("audio_delay.24hz"), 300);
  m_player->setAudioDelay(250);
  // libmpv keeps the delay as a float.
  QVERIFY(qAbs(property("audio-delay").toDouble() - 0.15) < 1e-6);
  m_player->setAudioDelay(0);
  QVERIFY(qAbs(property("audio-delay").toDouble() + 0.1) < 1e-6);
  SettingsComponent::instance()->setValue(QStringLiteral("video"), QStringLiteral("audio_delay.normal"), 0);
  m_player->setAudioDelay(0);
  QCOMPARE(property("audio-delay").toDouble(), 0.0);
}

void TestPlayerApi::audioDevices()
{
  const QVariantList devices = m_player->getAudioDeviceList().toList();
  QVERIFY(!devices.isEmpty());
  QStringList names;
  for (const QVariant& device : devices)
  {
    QVERIFY(device.toMap().contains("description"));
    names << device.toMap().value("name").toString();
  }
  QVERIFY2(names.contains(QStringLiteral("auto")), qPrintable(names.join(',')));

  m_player->setAudioDevice(names.last());
  QCOMPARE(property("audio-device").toString(), names.last());
  m_player->setAudioDevice(QStringLiteral("auto"));
  QCOMPARE(property("audio-device").toString(), QStringLiteral("auto"));
  QCOMPARE(SettingsComponent::instance()->value(QStringLiteral("audio"), QStringLiteral("device")).toString(),
           QStringLiteral("auto"));
}

void TestPlayerApi::aspectFromTheSetting_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("aspect");
  QTest::addColumn<bool>("unscaled");
  QTest::addColumn<double>("override");
  QTest::addColumn<bool>("keepAspect");
  QTest::addColumn<double>("panScan");

  // -1 is the file's own aspect (libmpv's 0, "no", would mean square pixels).
  QTest::newRow("normal") << "tracks.mkv"
                          << "normal" << false << -1.0 << true << 0.0;
  QTest::newRow("zoom") << "tracks.mkv"
                        << "zoom" << false << -1.0 << true << 1.0;
  QTest::newRow("force 4:3") << "tracks.mkv"
                             << "force_4_3" << false << 4.0 / 3 << true << 0.0;
  QTest::newRow("force 16:9") << "tracks.mkv"
                              << "force_16_9" << false << 16.0 / 9 << true << 0.0;
  QTest::newRow("16:9 if 4:3, wide file") << "tracks.mkv"
                                          << "force_16_9_if_4_3" << false << -1.0 << true << 0.0;
  QTest::newRow("16:9 if 4:3, 4:3 file") << "tracks43.mkv"
                                         << "force_16_9_if_4_3" << false << 16.0 / 9 << true << 0.0;
  QTest::newRow("stretch") << "tracks.mkv"
                           << "stretch" << false << -1.0 << false << 0.0;
  QTest::newRow("noscaling") << "tracks.mkv"
                             << "noscaling" << true << -1.0 << true << 0.0;
}

void TestPlayerApi::aspectFromTheSetting()
{
  QFETCH(QString, file);
  QFETCH(QString, aspect);
  QFETCH(bool, unscaled);
  QFETCH(double, override);
  QFETCH(bool, keepAspect);
  QFETCH(double, panScan);

  SettingsComponent* settings = SettingsComponent::instance();
  settings->setValue(QStringLiteral("video"), QStringLiteral("aspect"), QStringLiteral("custom"));
  if (!property("path").toString().endsWith(file) || m_player->state() != State::playing)
    playTracks(file);
  QTRY_VERIFY(property("video-dec-params").toMap().contains("aspect"));

  // Something else first, so that the change shows.
  m_player->mpvController()->setProperty(QStringLiteral("video-aspect-override"), QStringLiteral("2.35:1"));
  m_player->mpvController()->setProperty(QStringLiteral("panscan"), 0.5);
  settings->setValue(QStringLiteral("video"), QStringLiteral("aspect"), aspect);

  QCOMPARE(property("video-unscaled").toBool(), unscaled);
  // libmpv answers the ratio as a number, -1 for the file's own.
  QVERIFY2(qAbs(property("video-aspect-override").toDouble() - override) < 1e-4,
           qPrintable(property("video-aspect-override").toString()));
  QCOMPARE(property("keepaspect").toBool(), keepAspect);
  QCOMPARE(property("panscan").toDouble(), panScan);

  // "custom" leaves whatever is there.
  m_player->mpvController()->setProperty(QStringLiteral("video-aspect-override"), QStringLiteral("2.35:1"));
  settings->setValue(QStringLiteral("video"), QStringLiteral("aspect"), QStringLiteral("custom"));
  QVERIFY(qAbs(property("video-aspect-override").toDouble() - 2.35) < 1e-4);
  QCOMPARE(property("keepaspect").toBool(), keepAspect);
  settings->setValue(QStringLiteral("video"), QStringLiteral("aspect"), QStringLiteral("normal"));
  QCOMPARE(property("video-aspect-override").toDouble(), -1.0);
}

void TestPlayerApi::videoInformation()
{
  playTracks(QStringLiteral("tracks.mkv"), 2, 1);
  m_player->pause();
  QTRY_COMPARE(m_player->state(), State::paused);
  QTRY_VERIFY(property("audio-out-params").isValid());

  const QString text = m_player->videoInformation();
  const QStringList lines = text.split(QLatin1Char('\n'));
  QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(text));

  const QStringList headings{"File:", "Video:", "Audio:", "Performance:", "Cache:", "Misc:"};
  int previous = -1;
  for (const QString& heading : headings)
  {
    const int at = lines.indexOf(heading);
    QVERIFY2(at > previous, qPrintable(heading + "\n" + text));
    if (previous >= 0)
      QCOMPARE(lines.at(at - 1), QString());
    previous = at;
  }

  QVERIFY2(lines.contains("URL: " + m_media.url("tracks.mkv")), qPrintable(text));
  QVERIFY(lines.contains(QStringLiteral("Container: mkv")) ||
          lines.contains(QStringLiteral("Container: matroska,webm")));
  QVERIFY(lines.contains(QStringLiteral("Native seeking: yes")));
  QVERIFY(text.contains(QStringLiteral("\nCodec: h264 (H.264")));
  QVERIFY2(lines.contains(QStringLiteral("Size: 160x90")), qPrintable(text));
  QVERIFY(lines.contains(QStringLiteral("FPS (container): 25.000")));
  QVERIFY2(lines.contains(QStringLiteral("Channels: mono -> mono")) ||
             lines.contains(QStringLiteral("Channels: mono -> stereo")) ||
             lines.contains(QStringLiteral("Channels: 1.0 -> 1.0")),
           qPrintable(text));
  QVERIFY(lines.contains(QStringLiteral("Output driver: ") + property("current-ao").toString()));
  QVERIFY(lines.contains(QStringLiteral("Display Sync: no")));
  QVERIFY2(lines.contains(QStringLiteral("State: paused waiting ")), qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("Time: 00:00:")));
  QVERIFY(text.contains(QStringLiteral(" / 00:00:20 (")));
  // Hardware decoding is off here: libmpv's text for that.
  QVERIFY(text.contains(QStringLiteral("Hardware Decoding: no")) ||
          text.contains(QStringLiteral("Hardware Decoding: -")));

  m_player->play();
  QTRY_COMPARE(m_player->state(), State::playing);
  QVERIFY2(m_player->videoInformation().contains(QStringLiteral("\nState: playing \n")),
           qPrintable(m_player->videoInformation()));

  settle();
  QCOMPARE(m_player->videoInformation(), QString());
}

void TestPlayerApi::videoInformationCutsAndMasks()
{
  // An address of well over 1000 characters with a server key in its name.
  QString dir;
  while (dir.size() < 1000)
  {
    dir += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(m_media.dir() + QLatin1Char('/') + dir));
  }
  const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
  const QString masked = dir + QStringLiteral("clip api_key=") + key + QStringLiteral(".mkv");
  QVERIFY(QFile::copy(m_media.path("tracks.mkv"), m_media.path(masked)));
  const QString shortDir = QStringLiteral("api_key=") + key;
  QVERIFY(QDir().mkpath(m_media.path(shortDir)));
  QVERIFY(QFile::copy(m_media.path("tracks.mkv"), m_media.path(shortDir + QStringLiteral("/clip.mkv"))));

  settle();
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  const QString maskedUrl = m_media.url(masked);
  m_player->load(maskedUrl, {{"autoplay", true}}, {}, 1, -1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 1, 10000);
  QString urlLine;
  for (const QString& line : m_player->videoInformation().split('\n'))
    if (line.startsWith(QLatin1String("URL: ")))
      urlLine = line;
  QCOMPARE(urlLine, QStringLiteral("URL: ") + maskedUrl.left(400) + QStringLiteral("..."));

  settle();
  m_player->load(m_media.url(shortDir + "/clip.mkv"), {{"autoplay", true}}, {}, 1, -1);
  QTRY_COMPARE_WITH_TIMEOUT(playing.count(), 2, 10000);
  const QString text = m_player->videoInformation();
  QVERIFY(!text.contains(key));
  QVERIFY2(text.contains(QStringLiteral("URL: ") +
                         m_media.url(QStringLiteral("api_key=") + QString(32, 'x') + "/clip.mkv") + "\n"),
           qPrintable(text));
}

void TestPlayerApi::refusedCommands_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("refused");

  QTest::newRow("set") << QByteArray("set pause yes") << "";
  QTest::newRow("cycle") << QByteArray("cycle sub") << "";
  QTest::newRow("prefixed set") << QByteArray("no-osd async set speed 2") << "";
  QTest::newRow("a run argument") << QByteArray("show-text run") << "";
  QTest::newRow("quoted run argument") << QByteArray("show-text \"run subprocess\" 2000") << "";
  QTest::newRow("two harmless") << QByteArray("set pause yes; cycle mute") << "";
  QTest::newRow("comment") << QByteArray("set pause yes # run x") << "";
  QTest::newRow("empty") << QByteArray("") << "";
  QTest::newRow("legacy name") << QByteArray("playlist_clear") << "";

  QTest::newRow("run") << QByteArray("run touch /tmp/x") << "run";
  QTest::newRow("subprocess") << QByteArray("subprocess touch,/tmp/x no") << "subprocess";
  QTest::newRow("load-script") << QByteArray("load-script /tmp/x.lua") << "load-script";
  QTest::newRow("underscore") << QByteArray("load_script /tmp/x.lua") << "load-script";
  QTest::newRow("upper case") << QByteArray("RUN x") << "run";
  QTest::newRow("blanks") << QByteArray(" \t\n run x") << "run";
  QTest::newRow("prefixes") << QByteArray("no-osd raw async run x") << "run";
  // Not a prefix libmpv knows: read as the command's name, which is no playback command.
  QTest::newRow("unknown prefix") << QByteArray("someday-prefix run x") << "someday-prefix";
  QTest::newRow("double quotes") << QByteArray("\"run\" x") << "run";
  QTest::newRow("escapes") << QByteArray("\"\\x72\\u0075n\" x") << "run";
  QTest::newRow("single quotes") << QByteArray("'run' x") << "run";
  QTest::newRow("custom quotes") << QByteArray("`!run!` x") << "run";
  QTest::newRow("after a command") << QByteArray("set pause no; run x") << "run";
  QTest::newRow("glued") << QByteArray("set pause no;run x") << "run";
  QTest::newRow("third") << QByteArray("cycle mute;cycle mute;  subprocess x") << "subprocess";
  QTest::newRow("before a comment") << QByteArray("run#x") << "run";
  QTest::newRow("key binding") << QByteArray("keybind x \"run touch /tmp/x\"") << "keybind";
  QTest::newRow("section") << QByteArray("define-section s \"x run y\" force") << "define-section";
  QTest::newRow("unreadable escape") << QByteArray("\"\\q\" x") << "\"\\q\" x";
  QTest::newRow("unterminated") << QByteArray("\"run x") << "\"run x";
}

void TestPlayerApi::refusedCommands()
{
  QFETCH(QByteArray, text);
  QFETCH(QString, refused);
  QCOMPARE(MpvCommandPolicy::refusedCommand(text), refused);
}

void TestPlayerApi::userCommandPassesCommandsThrough()
{
  playTracks();
  QSignalSpy paused(m_player, &PlayerComponent::paused);
  QSignalSpy playing(m_player, &PlayerComponent::playing);
  LogCapture log;

  m_player->userCommand(QStringLiteral("set pause yes"));
  QTRY_COMPARE(paused.count(), 1);
  QCOMPARE(m_player->state(), State::paused);

  m_player->userCommand(QStringLiteral("no-osd cycle pause; set speed 1.25"));
  QTRY_COMPARE(playing.count(), 1);
  QCOMPARE(property("speed").toDouble(), 1.25);
  m_player->userCommand(QStringLiteral("set speed 1"));

  // An allowed command libmpv cannot run changes nothing and is only logged; a command that is no
  // playback command is refused with one warning.
  m_player->userCommand(QStringLiteral("set pause"));
  QTest::qWait(100);
  QCOMPARE(m_player->state(), State::playing);
  QCOMPARE(log.count(QStringLiteral("refused")), 0);
  m_player->userCommand(QStringLiteral("no-such-command 1 2"));
  QCOMPARE(
    log.count(QStringLiteral("PlayerComponent::userCommand: refused \"no-such-command\" in \"no-such-command 1 2\"")),
    1);
  QCOMPARE(log.count(QStringLiteral("refused")), 1);
}

void TestPlayerApi::userCommandStartsNoProgram_data()
{
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("then");

  QTest::newRow("run") << "run touch %1"
                       << "";
  QTest::newRow("prefixed run") << "no-osd async run touch %1"
                                << "";
  QTest::newRow("escaped run") << "\"\\x72un\" touch %1"
                               << "";
  QTest::newRow("run after another command") << "set mute no;run touch %1"
                                             << "";
  QTest::newRow("subprocess") << "subprocess touch,%1 no"
                              << "";
  QTest::newRow("load-script") << "load_script %2"
                               << "";
  QTest::newRow("key binding") << "keybind F%3 \"run touch %1\""
                               << "keypress F%3";
  QTest::newRow("input section") << "define-section s%3 \"F%3 run touch %1\" force"
                                 << "enable-section s%3; keypress F%3";
}

void TestPlayerApi::userCommandStartsNoProgram()
{
  QFETCH(QString, command);
  QFETCH(QString, then);
  static int round = 0;
  ++round;

  if (m_player->state() != State::playing)
    playTracks();

  // A marker file each: one the refused text would make, one that the same text makes when given to
  // libmpv directly, which shows that it would have run.
  const QString refusedMarker = m_media.path(QStringLiteral("refused-%1").arg(round));
  const QString directMarker = m_media.path(QStringLiteral("direct-%1").arg(round));
  const auto script = [this](const QString& marker) {
    const QString path = marker + QStringLiteral(".lua");
    writeFile(path, QStringLiteral("local f = io.open(\"%1\", \"w\") f:write(\"x\") f:close()\n").arg(marker).toUtf8());
    return path;
  };
  const auto text = [&](const QString& pattern, const QString& marker, int key) {
    return QString(pattern).replace("%1", marker).replace("%2", script(marker)).replace("%3", QString::number(key));
  };

  LogCapture log;
  m_player->userCommand(text(command, refusedMarker, 2));
  if (!then.isEmpty())
    m_player->userCommand(text(then, refusedMarker, 2));
  // What would make the stored command run is refused as well.
  QCOMPARE(log.count(QStringLiteral("PlayerComponent::userCommand: refused")), then.isEmpty() ? 1 : 2);

  mpv_handle* handle = m_player->mpvController()->mpv();
  QVERIFY(mpv_command_string(handle, text(command, directMarker, 3 + round % 8).toUtf8().constData()) >= 0);
  if (!then.isEmpty())
    QVERIFY(mpv_command_string(handle, text(then, directMarker, 3 + round % 8).toUtf8().constData()) >= 0);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(directMarker), 5000);
  QVERIFY(!QFile::exists(refusedMarker));
}

void TestPlayerApi::noScriptThatRunsCommands()
{
  // The console would run whatever is typed into it, the youtube-dl hook whatever program its options
  // name: no script is there to receive a message. A client that is there (the player's own) does.
  mpv_handle* handle = m_player->mpvController()->mpv();
  QVERIFY(mpv_command_string(handle,
                             (QByteArray("script-message-to ") + mpv_client_name(handle) + " noop").constData()) >= 0);
  for (const char* script : {"console", "ytdl_hook", "stats", "osc", "auto_profiles"})
    QVERIFY2(mpv_command_string(handle, (QByteArray("script-message-to ") + script + " noop").constData()) < 0, script);
}

void TestPlayerApi::pageAddressesDoNoHarm_data()
{
  QTest::addColumn<QString>("road");
  QTest::addColumn<QString>("address");

  // libmpv's own streams run FFmpeg filter graphs, which write files (ametadata's file=), read them
  // (amovie=) and listen on ports (azmq); the userinfo form passes as a URL with a host.
  const QString graph = QStringLiteral("av://lavfi:sine=d=1,ametadata=mode=print:file=%1");
  QTest::newRow("subtitle selector") << "sub" << graph;
  QTest::newRow("audio selector") << "audio" << graph;
  QTest::newRow("load") << "load" << graph + QStringLiteral(",anull@h");
  QTest::newRow("queued") << "queue" << graph + QStringLiteral(",anull@h");
}

void TestPlayerApi::pageAddressesDoNoHarm()
{
  QFETCH(QString, road);
  QFETCH(QString, address);
  static int round = 0;
  ++round;

  if (m_player->state() != State::playing)
    playTracks();
  mpv_handle* handle = m_player->mpvController()->mpv();

  // Given to libmpv as it stands, the address writes its file (the graph is a sound source).
  const QString direct = m_media.path(QStringLiteral("address-direct-%1.txt").arg(round));
  QElapsedTimer clock;
  clock.start();
  QVERIFY(mpv_command_string(handle, ("audio-add \"" + address.arg(direct).toUtf8() + "\"").constData()) >= 0);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(direct), 5000);
  const qint64 harmMs = clock.elapsed();

  // From the page it is refused with one warning, and nothing reaches libmpv.
  const QString refused = m_media.path(QStringLiteral("address-refused-%1.txt").arg(round));
  const qlonglong tracks = property("track-list/count").toLongLong();
  const QString path = property("path").toString();
  QSignalSpy errors(m_player, &PlayerComponent::error);
  LogCapture log;
  const QString text = address.arg(refused);
  if (road == "sub")
    m_player->setSubtitleStream(QStringLiteral("#,") + text);
  else if (road == "audio")
    m_player->setAudioStream(QStringLiteral("#,") + text);
  else if (road == "load")
    QVERIFY(!m_player->load(text, {{"autoplay", true}}, {}));
  else
    m_player->queueMedia(text, {{"autoplay", true}}, {}, {}, {});
  QCOMPARE(log.count(QStringLiteral(": refused address with scheme")), 1);
  QCOMPARE(errors.count(), road == "load" ? 1 : 0);
  QTest::qWait(noHarmWaitMs(harmMs));
  QVERIFY(!QFile::exists(refused));
  QCOMPARE(property("track-list/count").toLongLong(), tracks);
  QCOMPARE(property("playlist-count").toLongLong(), 1);
  QCOMPARE(property("path").toString(), path);
}

void TestPlayerApi::hostCommandPlayer()
{
  playTracks();
  m_player->postInitialize();
  QSignalSpy paused(m_player, &PlayerComponent::paused);
  LogCapture log;

  InputComponent::instance()->runAction(QStringLiteral("host:player set pause yes"));
  QTRY_COMPARE(paused.count(), 1);

  const QString marker = m_media.path(QStringLiteral("host-run"));
  InputComponent::instance()->executeActions({QStringLiteral("host:player run touch ") + marker});
  QCOMPARE(log.count(QStringLiteral("PlayerComponent::userCommand: refused")), 1);
  QVERIFY(!QFile::exists(marker));
}

PLAYER_TEST_MAIN(TestPlayerApi)
#include "tst_playerapi.moc"
