// A load that replaces a playing file must not leave libmpv waiting for a frame to be drawn: libmpv
// says so in its log ("not being called or stuck") when its video output waited in vain. Counted, not
// timed.
#include <QSignalSpy>
#include <QTest>

#include "PlayerTestSupport.h"
#include "support/LogCapture.h"

class TestPlayerStalls : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void replacingPlayingFilesNeverStallsTheVideoOutput();

private:
  QTemporaryDir m_data;
  TestMedia m_media;
  std::unique_ptr<TestPlayer> m_player;
  std::unique_ptr<QQuickView> m_view;
};

void TestPlayerStalls::initTestCase()
{
  QVERIFY(m_data.isValid());
  QVERIFY2(m_media.create(), "ffmpeg could not make the test media");
  QVERIFY(activateTestProfile(m_data));
  m_player = std::make_unique<TestPlayer>();
  m_view.reset(createVideoView(m_data.path()));
  QVERIFY(m_view);
  m_player->attachMainWindow(m_view.get());
  m_view->show();
  QTRY_VERIFY_WITH_TIMEOUT(m_player->mpvController(), 10000);
  // No sound card is needed to show the fault.
  m_player->mpvController()->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
}

void TestPlayerStalls::cleanupTestCase()
{
  if (m_player && m_player->mpvController())
    m_player->stop();
  m_view.reset();
  m_player.reset();
}

void TestPlayerStalls::replacingPlayingFilesNeverStallsTheVideoOutput()
{
  LogCapture log;
  QSignalSpy playing(m_player.get(), &PlayerComponent::playing);
  const QStringList files{QStringLiteral("long.mkv"), QStringLiteral("video25.mkv")};
  for (int i = 0; i < 20; ++i)
  {
    const int before = playing.count();
    m_player->load(m_media.url(files.at(i % 2)), {{"autoplay", true}}, {}, 1);
    QTRY_VERIFY_WITH_TIMEOUT(playing.count() > before, 10000);
    // Well into playback, with frames being drawn, before the next load replaces it.
    QTest::qWait(300);
  }
  m_player->stop();

  QCOMPARE(log.count(QStringLiteral("not being called or stuck")), 0);
}

PLAYER_TEST_MAIN(TestPlayerStalls)
#include "tst_playerstalls.moc"
