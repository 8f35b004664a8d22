/*
 * Tests the Windows media controls against an emulation that writes the calls it receives to a
 * journal. Player signals go in on one side, and the tests read the resulting state of the
 * controls from the journal. On the other side, button presses enter through a local socket and
 * must come out as hostInput signals of the input component. Window, component and journal are
 * made anew for each test, but attaching is left to the test, because settings and log captures
 * may have to be in place first.
 */
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "support/LogCapture.h"
#include "support/TestProfile.h"
#include "support/WinEmulationJournal.h"
#include "components/taskbar/QWinThumbnailToolBar.h"
#include "components/taskbar/TaskbarComponentWin.h"

namespace
{
// The last state of the window's controls as the emulation journalled it.
QJsonObject lastControls(const WinEmulationJournal& journal)
{
  // Walks backwards, since lines without a "controls" entry may follow the last state. With no
  // state at all it returns an empty object, whose values fall back to defaults; callers that
  // expect false therefore read with toBool(true), so that a missing field fails.
  const QList<QJsonObject> lines = journal.lines();
  for (auto it = lines.crbegin(); it != lines.crend(); ++it)
  {
    if (it->contains(QStringLiteral("controls")))
      return it->value(QStringLiteral("controls")).toObject();
  }
  return QJsonObject();
}

// Presses a button from outside, through the emulation's control channel; answers its reply line.
QByteArray press(const QString& channel, const QByteArray& button)
{
  // The waits block without running this thread's event loop, so signals queued for the GUI thread
  // are still pending when the reply is returned. If nothing arrives for five seconds, the part
  // read so far is returned and the caller's comparison fails.
  QLocalSocket socket;
  socket.connectToServer(channel);
  if (!socket.waitForConnected(5000))
    return "not connected: " + socket.errorString().toUtf8();
  socket.write("press " + button + "\n");
  socket.flush();
  QByteArray reply;
  while (!reply.endsWith('\n') && socket.waitForReadyRead(5000))
    reply += socket.readAll();
  return reply.trimmed();
}

// Where and what the input component emitted: on the emitting thread, and as the GUI thread receives it.
class ActionRecorder : public QObject
{
public:
  // Listens to the same signal twice. The direct connection runs on whichever thread emits, while
  // the default one is queued to the recorder's own thread when the signal comes from another.
  // Comparing the two shows both the origin and the hand-over.
  ActionRecorder()
  {
    connect(
      InputComponent::instance(), &InputComponent::hostInput, this,
      [this](const QStringList& actions) {
        // This runs on the emitting thread while the test may be reading the lists on its own.
        QMutexLocker lock(&mutex);
        emittedOnGuiThread.append(QThread::currentThread() == qApp->thread());
        emitted.append(actions);
      },
      Qt::DirectConnection);
    connect(InputComponent::instance(), &InputComponent::hostInput, this, [this](const QStringList& actions) {
      QMutexLocker lock(&mutex);
      receivedOnGuiThread.append(QThread::currentThread() == qApp->thread());
      received.append(actions);
    });
  }

  // Guards the four lists below. Entries with the same index in a list and its thread list belong
  // to the same signal.
  QMutex mutex;
  QList<QStringList> emitted, received;
  QList<bool> emittedOnGuiThread, receivedOnGuiThread;
};
}

class TestTaskbarComponent : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

  void thumbnailAddress_data();
  void thumbnailAddress();
  void setUpEnablesAllButRecord();
  void playbackStatusFollowsPlayer();
  void metadataToDisplayUpdater_data();
  void metadataToDisplayUpdater();
  void buttonPresses_data();
  void buttonPresses();
  void unreadableButtonAnswersTheError();
  void mediaIntegrationOff();
  void teardownUnregisters();

private:
  // Kept out of init() so that a test can change a setting or start a log capture before the
  // component sets itself up.
  void attach();

  TestProfile m_profile;
  // Path of the emulation's control socket. Tests also look at whether it exists, to tell if a
  // button handler is registered.
  QString m_channel;
  std::unique_ptr<WinEmulationJournal> m_journal;
  std::unique_ptr<QQuickWindow> m_window;
  // Declared last and so destroyed first, before the window it is attached to and the journal, in
  // the same order as cleanup() uses.
  std::unique_ptr<TaskbarComponentWin> m_taskbar;
};

// The temporary profile is checked before the settings are initialised. The control channel is
// named in the environment here, ahead of the first attach.
void TestTaskbarComponent::initTestCase()
{
  QVERIFY(m_profile.isValid());
  QVERIFY(SettingsComponent::instance()->initialize());
  m_channel = m_profile.rootPath() + QStringLiteral("/winemu-control");
  qputenv("ZEPHYRION_WINEMU_CONTROL", m_channel.toLocal8Bit());
}

// Runs before every test and every data row, so no state of the controls carries over from one row
// to the next.
void TestTaskbarComponent::init()
{
  m_journal = std::make_unique<WinEmulationJournal>();
  m_window = std::make_unique<QQuickWindow>();
  m_taskbar = std::make_unique<TaskbarComponentWin>();
}

// Runs after failed tests as well. The component goes first, while its window still exists, and
// the journal last. The setting lives in a process-wide instance, so it is put back here rather
// than in the test that switches it off, which might return early.
void TestTaskbarComponent::cleanup()
{
  m_taskbar.reset();
  m_window.reset();
  m_journal.reset();
  SettingsComponent::instance()->setValue(QStringLiteral("main"), QStringLiteral("enableWindowsMediaIntegration"),
                                          true);
}

// The window stays owned by m_window; the component only gets a pointer to it.
void TestTaskbarComponent::attach()
{
  m_taskbar->attachMainWindow(m_window.get());
}

// An empty expected address means that no thumbnail can be offered. The image tag becomes the
// query, and the id becomes one segment of the path.
void TestTaskbarComponent::thumbnailAddress_data()
{
  QTest::addColumn<QVariantMap>("meta");
  QTest::addColumn<QUrl>("baseUrl");
  QTest::addColumn<QString>("expected");

  const QUrl base(QStringLiteral("http://127.0.0.1:8096"));
  QTest::newRow("primary image of the item")
    << QVariantMap{{"Id", "ep1"}, {"ImageTags", QVariantMap{{"Primary", "abc"}}}} << base
    << "http://127.0.0.1:8096/Items/ep1/Images/Primary?tag=abc";
  QTest::newRow("album's image when the item has none")
    << QVariantMap{{"Id", "t1"}, {"ImageTags", QVariantMap{}}, {"AlbumId", "al1"}, {"AlbumPrimaryImageTag", "def"}}
    << base << "http://127.0.0.1:8096/Items/al1/Images/Primary?tag=def";
  // Both images are available, so this row fixes the order: item t1 with tag "own" wins over album
  // al1.
  QTest::newRow("the item's own image comes first") << QVariantMap{{"Id", "t1"},
                                                                   {"ImageTags", QVariantMap{{"Primary", "own"}}},
                                                                   {"AlbumId", "al1"},
                                                                   {"AlbumPrimaryImageTag", "def"}}
                                                    << base << "http://127.0.0.1:8096/Items/t1/Images/Primary?tag=own";
  // The metadata comes as loosely typed values. A list where text is expected must not be turned
  // into an address.
  QTest::newRow("album fields that are not text")
    << QVariantMap{{"AlbumId", QVariantList{1}}, {"AlbumPrimaryImageTag", "x"}} << base << QString();
  // A tag for some other kind of image does not count, and there is no album to fall back on.
  QTest::newRow("no image at all") << QVariantMap{{"Id", "m1"}, {"ImageTags", QVariantMap{{"Backdrop", "b"}}}} << base
                                   << QString();
  QTest::newRow("https and another port")
    << QVariantMap{{"Id", "x"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}} << QUrl("https://media.example:8920")
    << "https://media.example:8920/Items/x/Images/Primary?tag=t";
  QTest::newRow("a path prefix is lost") << QVariantMap{{"Id", "x"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}}
                                         << QUrl("http://host:8096/jellyfin/Videos/x/stream.mkv?static=true")
                                         << "http://host:8096/Items/x/Images/Primary?tag=t";
  // The page's id is one path segment, whatever it holds.
  QTest::newRow("an id that climbs the path")
    << QVariantMap{{"Id", "../../System/Info/Public"}, {"ImageTags", QVariantMap{{"Primary", "t"}}}} << base
    << "http://127.0.0.1:8096/Items/..%2F..%2FSystem%2FInfo%2FPublic/Images/Primary?tag=t";
  // Left as they are, "?" and "#" would end the path early. Encoded, "a?x=1#f" becomes
  // "a%3Fx%3D1%23f" and stays within its segment.
  QTest::newRow("an album id with a query and a fragment")
    << QVariantMap{{"AlbumId", "a?x=1#f"}, {"AlbumPrimaryImageTag", "t"}} << base
    << "http://127.0.0.1:8096/Items/a%3Fx%3D1%23f/Images/Primary?tag=t";
  // Percent-encoding leaves dots unchanged, so ".." would still be read as a step up the path;
  // such an id gives no address at all.
  QTest::newRow("an id of dots only") << QVariantMap{{"Id", ".."}, {"ImageTags", QVariantMap{{"Primary", "t"}}}} << base
                                      << QString();
  // A tag alone is not enough: without an id the path would have an empty segment.
  QTest::newRow("an empty album id") << QVariantMap{{"AlbumId", ""}, {"AlbumPrimaryImageTag", "t"}} << base
                                     << QString();
}

// The function under test is static and works on its arguments alone, so nothing is attached.
void TestTaskbarComponent::thumbnailAddress()
{
  QFETCH(QVariantMap, meta);
  QFETCH(QUrl, baseUrl);
  QFETCH(QString, expected);
  QCOMPARE(TaskbarComponentWin::thumbnailAddress(meta, baseUrl), expected);
}

void TestTaskbarComponent::setUpEnablesAllButRecord()
{
  // Has to exist before attach(), as the messages counted below are logged during set-up.
  LogCapture log;
  attach();
  QCOMPARE(log.count("Taskbar initialization started"), 1);
  QCOMPARE(log.count("SystemMediaTransportControls successfully initialized"), 1);
  const QJsonObject controls = lastControls(*m_journal);
  // The controls must belong to this very window; the journal holds its handle as decimal text.
  QCOMPARE(controls.value("window").toString(), QString::number(m_window->winId()));
  // The controls start disabled and are switched on by playback. The default of true makes a
  // missing field fail.
  QCOMPARE(controls.value("isEnabled").toBool(true), false);
  QCOMPARE(controls.value("handlers").toInt(), 1);
  const QJsonObject buttons = controls.value("buttons").toObject();
  for (const char* name :
       {"Play", "Pause", "Stop", "FastForward", "Rewind", "Next", "Previous", "ChannelUp", "ChannelDown"})
    QVERIFY2(buttons.value(name).toBool(), name);
  QCOMPARE(buttons.value("Record").toBool(true), false);

  // The placeholder toolbar: previous, play/pause, next, in that order, children of the window.
  auto* toolbar = m_window->findChild<QWinThumbnailToolBar*>();
  QVERIFY(toolbar);
  QCOMPARE(toolbar->buttons().size(), 3);
}

// The player's signals are emitted by hand, so no media is needed. The state is read right after
// each one, without running the event loop, so the component has to react directly.
void TestTaskbarComponent::playbackStatusFollowsPlayer()
{
  attach();
  PlayerComponent* player = PlayerComponent::instance();
  // Reads the journal anew on each call and joins status and enabled flag, so one comparison
  // checks both.
  const auto status = [this] {
    const QJsonObject c = lastControls(*m_journal);
    return QStringList{c.value("playbackStatus").toString(), c.value("isEnabled").toBool() ? "enabled" : "disabled"};
  };
  emit player->playing();
  QCOMPARE(status(), QStringList({"Playing", "enabled"}));
  emit player->paused();
  QCOMPARE(status(), QStringList({"Paused", "enabled"}));
  emit player->playing();
  QCOMPARE(status(), QStringList({"Playing", "enabled"}));
  // Pausing keeps the controls enabled, so that playback can be resumed from them; stopping
  // disables them.
  emit player->stopped();
  QCOMPARE(status(), QStringList({"Stopped", "disabled"}));
}

void TestTaskbarComponent::metadataToDisplayUpdater_data()
{
  QTest::addColumn<QVariantMap>("meta");
  QTest::addColumn<QString>("type");
  QTest::addColumn<QVariantMap>("video");
  QTest::addColumn<QVariantMap>("music");
  QTest::addColumn<QString>("thumbnail");

  // The maps are compared as a whole, so the group that is not in use has to be present with empty
  // strings, not absent.
  const QVariantMap noMusic{{"title", ""}, {"artist", ""}, {"albumArtist", ""}};
  const QVariantMap noVideo{{"title", ""}, {"subtitle", ""}};
  QTest::newRow("episode: series as subtitle")
    << QVariantMap{{"MediaType", "Video"},         {"Type", "Episode"}, {"Name", "Pilot"},
                   {"SeriesName", "Green Series"}, {"Id", "ep"},        {"ImageTags", QVariantMap{{"Primary", "t1"}}}}
    << "Video" << QVariantMap{{"title", "Pilot"}, {"subtitle", "Green Series"}} << noMusic
    << "http://srv:8096/Items/ep/Images/Primary?tag=t1";
  // The series name is used for episodes only. With neither id nor image tags there is no
  // thumbnail either.
  QTest::newRow("movie: no subtitle")
    << QVariantMap{{"MediaType", "Video"}, {"Type", "Movie"}, {"Name", "Red"}, {"SeriesName", "ignored"}} << "Video"
    << QVariantMap{{"title", "Red"}, {"subtitle", ""}} << noMusic << QString();
  // The media type is matched with its exact case: "video" is not "Video", so the item is shown as
  // music, and its type and series name have no effect.
  QTest::newRow("lower-case video is music")
    << QVariantMap{{"MediaType", "video"}, {"Type", "Episode"}, {"Name", "Pilot"}, {"SeriesName", "S"}} << "Music"
    << noVideo << QVariantMap{{"title", "Pilot"}, {"artist", ""}, {"albumArtist", ""}} << QString();
  // The artists "A" and "B" are joined to "A, B". The item has no image of its own, so the
  // thumbnail comes from album alb.
  QTest::newRow("audio: artists joined, album artist, album image")
    << QVariantMap{{"MediaType", "Audio"},  {"Name", "Song"},   {"Artists", QStringList{"A", "B"}},
                   {"AlbumArtist", "Band"}, {"AlbumId", "alb"}, {"AlbumPrimaryImageTag", "t2"}}
    << "Music" << noVideo << QVariantMap{{"title", "Song"}, {"artist", "A, B"}, {"albumArtist", "Band"}}
    << "http://srv:8096/Items/alb/Images/Primary?tag=t2";
}

void TestTaskbarComponent::metadataToDisplayUpdater()
{
  QFETCH(QVariantMap, meta);
  QFETCH(QString, type);
  QFETCH(QVariantMap, video);
  QFETCH(QVariantMap, music);
  QFETCH(QString, thumbnail);

  attach();
  // Something shown before: the new item starts from a cleared updater.
  emit PlayerComponent::instance()->onMetaData({{"MediaType", "Video"},
                                                {"Type", "Episode"},
                                                {"Name", "Old"},
                                                {"SeriesName", "Old series"},
                                                {"Id", "old"},
                                                {"ImageTags", QVariantMap{{"Primary", "o"}}}},
                                               QUrl("http://srv:8096"));
  // Drops the calls made for the old item, so the counts below belong to the new one alone.
  m_journal->clear();
  emit PlayerComponent::instance()->onMetaData(meta, QUrl("http://srv:8096"));

  // Clearing exactly once keeps "Old series" and the old thumbnail from lingering under the new
  // title.
  QCOMPARE(m_journal->calls("ISystemMediaTransportControlsDisplayUpdater::ClearAll").size(), 1);
  // Windows shows changed display properties only once Update is called, so a property set after
  // it would not appear.
  QCOMPARE(m_journal->callNames().last(), "ISystemMediaTransportControlsDisplayUpdater::Update");
  const QJsonObject shown = lastControls(*m_journal).value("shown").toObject();
  QCOMPARE(shown.value("type").toString(), type);
  QCOMPARE(shown.value("video").toObject().toVariantMap(), video);
  QCOMPARE(shown.value("music").toObject().toVariantMap(), music);
  QCOMPARE(shown.value("thumbnail").toString(), thumbnail);
  // A missing JSON value is undefined, not null. An item without an image must therefore be
  // journalled with an explicit null, which an empty string would not satisfy.
  QCOMPARE(shown.value("thumbnail").isNull(), thumbnail.isEmpty());
}

// An empty action means that no input may be emitted, and an empty log that no message about a
// button press may appear.
void TestTaskbarComponent::buttonPresses_data()
{
  QTest::addColumn<QByteArray>("button");
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("log");

  // Play and Pause share the toggling action play_pause and differ only in the message that is
  // logged.
  QTest::newRow("Play") << QByteArray("Play") << "play_pause"
                        << "Received play button press";
  QTest::newRow("Pause") << QByteArray("Pause") << "play_pause"
                         << "Received pause button press";
  QTest::newRow("Stop") << QByteArray("Stop") << "stop"
                        << "Received stop button press";
  // Record is a known button without an action: the press is logged as unsupported and goes no
  // further.
  QTest::newRow("Record") << QByteArray("Record") << QString() << "Received unsupported button press";
  QTest::newRow("FastForward") << QByteArray("FastForward") << "seek_forward"
                               << "Received seek_forward button press";
  QTest::newRow("Rewind") << QByteArray("Rewind") << "seek_backward"
                          << "Received seek_backward button press";
  QTest::newRow("Next") << QByteArray("Next") << "next"
                        << "Received next button press";
  QTest::newRow("Previous") << QByteArray("Previous") << "previous"
                            << "Received previous button press";
  QTest::newRow("ChannelUp") << QByteArray("ChannelUp") << "channelup"
                             << "Received channelup button press";
  QTest::newRow("ChannelDown") << QByteArray("ChannelDown") << "channeldown"
                               << "Received channeldown button press";
  // Not one of the named buttons: neither a message nor an action is expected.
  QTest::newRow("unknown value") << QByteArray("12") << QString() << QString();
}

void TestTaskbarComponent::buttonPresses()
{
  QFETCH(QByteArray, button);
  QFETCH(QString, action);
  QFETCH(QString, log);

  attach();
  // Recorder and capture start after attach(), so they see what the press causes and nothing from
  // the set-up.
  ActionRecorder recorder;
  LogCapture capture;
  // The reply is the same for all rows, also for buttons without an action, so it cannot tell them
  // apart; the log and the recorder do that.
  QCOMPARE(press(m_channel, button), QByteArray("ok 1 0"));
  // The general count rules out a second message for another button, and the exact one below
  // checks the wording.
  QCOMPARE(capture.count("button press"), log.isEmpty() ? 0 : 1);
  if (!log.isEmpty())
    QCOMPARE(capture.count(log), 1);

  if (action.isEmpty())
  {
    QCoreApplication::processEvents(); // a queued delivery was posted before the reply came
    QMutexLocker lock(&recorder.mutex);
    QVERIFY(recorder.emitted.isEmpty());
    QVERIFY(recorder.received.isEmpty());
    return;
  }
  {
    // The inner block releases the lock before the wait that follows. That wait runs the event
    // loop, where the queued slot takes the same mutex on this thread; holding it here would block
    // forever.
    QMutexLocker lock(&recorder.mutex);
    QCOMPARE(recorder.emitted, QList<QStringList>({{action}}));
    // Emitted on the emulation's own thread, as Windows calls the handler on a thread of its own.
    QCOMPARE(recorder.emittedOnGuiThread, QList<bool>({false}));
  }
  // Runs the event loop until the queued signal has arrived. Reading without the lock is fine, as
  // this list is written on this same thread.
  QTRY_COMPARE(recorder.received, QList<QStringList>({{action}}));
  QCOMPARE(recorder.receivedOnGuiThread, QList<bool>({true}));
}

// Calls the handler directly with no event arguments. It must answer with an error code and a log
// message, and emit no action.
void TestTaskbarComponent::unreadableButtonAnswersTheError()
{
  ActionRecorder recorder;
  LogCapture log;
  QCOMPARE(TaskbarComponentWin::onButtonPressed(nullptr), E_POINTER);
  QCOMPARE(log.count("Failed to get the pressed button"), 1);
  QCoreApplication::processEvents();
  QMutexLocker lock(&recorder.mutex);
  QVERIFY(recorder.emitted.isEmpty());
}

void TestTaskbarComponent::mediaIntegrationOff()
{
  // Must come before attach(), which is where the component would otherwise set up the controls.
  SettingsComponent::instance()->setValue(QStringLiteral("main"), QStringLiteral("enableWindowsMediaIntegration"),
                                          false);
  // Discards anything journalled while init() built the window and the component.
  m_journal->clear();
  attach();
  emit PlayerComponent::instance()->playing();
  emit PlayerComponent::instance()->onMetaData({{"MediaType", "Video"}, {"Name", "x"}}, QUrl("http://srv:1"));
  emit PlayerComponent::instance()->stopped();
  // Nothing was asked of the system, and no handler exists that a press could reach.
  QCOMPARE(m_journal->callNames(), QStringList());
  QVERIFY(!QFileInfo::exists(m_channel));
}

void TestTaskbarComponent::teardownUnregisters()
{
  attach();
  QVERIFY(QFileInfo::exists(m_channel));
  // From here on the journal holds only what the destruction of the component causes.
  m_journal->clear();
  m_taskbar.reset();
  // The handler is removed before the display is cleared, so no press can reach the component
  // while the rest is taken down.
  QCOMPARE(m_journal->callNames().mid(0, 2), QStringList({"ISystemMediaTransportControls::remove_ButtonPressed",
                                                          "ISystemMediaTransportControlsDisplayUpdater::ClearAll"}));
  // The removal must name a registration that the emulation recognises; the count of handlers then
  // falls to zero.
  QCOMPARE(m_journal->calls("ISystemMediaTransportControls::remove_ButtonPressed").first().value("known").toBool(),
           true);
  QCOMPARE(lastControls(*m_journal).value("handlers").toInt(), 0);
  // With no handler left, the channel a test opened is closed again.
  QVERIFY(!QFileInfo::exists(m_channel));
}

QTEST_MAIN(TestTaskbarComponent)
#include "tst_taskbarcomponent.moc"
