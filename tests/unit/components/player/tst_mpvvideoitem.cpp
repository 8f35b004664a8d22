#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "PlayerTestSupport.h"
#include "mpv/MpvController.h"

class TestMpvVideoItem : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();

  void controllerOwnsInitialisedCoreOnItsThread();
  void synchronousCallsFromGuiThread();
  void queuedPropertiesKeepOrder();
  void readyOnRenderThreadOnce();

  void setUpRunsOnce_data();
  void setUpRunsOnce();
  void heldControllerIsKept();
  void unrenderedItemNeverSetsUp();

private:
  QTemporaryDir m_dir;
};

void TestMpvVideoItem::initTestCase()
{
  QVERIFY(m_dir.isValid());
  // The player's constructor registers the QML types.
  PlayerComponent::instance();
}

void TestMpvVideoItem::controllerOwnsInitialisedCoreOnItsThread()
{
  MpvVideoItem item;
  MpvController* controller = item.mpvController();
  QVERIFY(controller);
  QVERIFY(controller->mpv());
  QVERIFY(controller->thread() != QThread::currentThread());
  QVERIFY(controller->thread()->isRunning());
  // An initialised core answers its properties.
  QVERIFY(controller->getProperty(QStringLiteral("mpv-version")).toString().startsWith(QLatin1String("mpv ")));
}

void TestMpvVideoItem::synchronousCallsFromGuiThread()
{
  MpvVideoItem item;
  MpvController* controller = item.mpvController();

  QCOMPARE(controller->setProperty(QStringLiteral("volume"), 42), 0);
  QCOMPARE(controller->getProperty(QStringLiteral("volume")).toDouble(), 42.0);

  QCOMPARE(controller->setProperty(QStringLiteral("user-agent"), QStringLiteral("a,b=c")), 0);
  QCOMPARE(controller->getProperty(QStringLiteral("user-agent")).toString(), QStringLiteral("a,b=c"));

  controller->command(QStringList{QStringLiteral("set"), QStringLiteral("speed"), QStringLiteral("1.5")});
  QCOMPARE(controller->getProperty(QStringLiteral("speed")).toDouble(), 1.5);

  // Unknown names: a failure code and an invalid value, nothing thrown.
  QVERIFY(controller->setProperty(QStringLiteral("no-such-property"), 1) < 0);
  QVERIFY(!controller->getProperty(QStringLiteral("no-such-property")).isValid());
  QVERIFY(!controller->command(QStringList{QStringLiteral("no-such-command")}).isValid());

  const QVariant list = controller->getProperty(QStringLiteral("playlist"));
  QCOMPARE(list.typeId(), int(QMetaType::QVariantList));
}

void TestMpvVideoItem::queuedPropertiesKeepOrder()
{
  MpvVideoItem item;
  MpvController* controller = item.mpvController();

  // The item's own three settings came first.
  QTRY_COMPARE(controller->getProperty(QStringLiteral("opengl-es")), QVariant(false));
  QCOMPARE(controller->getProperty(QStringLiteral("gpu-api")).toString(), QStringLiteral("opengl"));

  for (int i = 1; i <= 50; ++i)
    Q_EMIT item.setProperty(QStringLiteral("volume"), i);
  Q_EMIT item.setProperty(QStringLiteral("user-agent"), QStringLiteral("done"));
  QTRY_COMPARE(controller->getProperty(QStringLiteral("user-agent")).toString(), QStringLiteral("done"));
  QCOMPARE(controller->getProperty(QStringLiteral("volume")).toDouble(), 50.0);
}

void TestMpvVideoItem::readyOnRenderThreadOnce()
{
  std::unique_ptr<QQuickView> view(createVideoView(m_dir.path()));
  QVERIFY(view);
  MpvVideoItem* item = videoItemOf(view.get());
  QVERIFY(item);

  QThread* emittedOn = nullptr;
  int count = 0;
  connect(
    item, &MpvAbstractItem::ready, item,
    [&]() {
      emittedOn = QThread::currentThread();
      ++count;
    },
    Qt::DirectConnection);
  QSignalSpy queued(item, &MpvAbstractItem::ready);

  view->show();
  QTRY_COMPARE(queued.count(), 1);
  QVERIFY(emittedOn);
  QVERIFY(emittedOn != QThread::currentThread());

  // More frames, no second ready.
  item->update();
  view->resize(400, 200);
  QTest::qWait(200);
  QCOMPARE(count, 1);
}

void TestMpvVideoItem::setUpRunsOnce_data()
{
  QTest::addColumn<bool>("readyFirst");
  QTest::newRow("ready before the player") << true;
  QTest::newRow("player before ready") << false;
}

void TestMpvVideoItem::setUpRunsOnce()
{
  QFETCH(bool, readyFirst);

  std::unique_ptr<QQuickView> view(createVideoView(m_dir.path()));
  QVERIFY(view);
  MpvVideoItem* item = videoItemOf(view.get());
  QSignalSpy ready(item, &MpvAbstractItem::ready);
  TestPlayer player;
  LogCapture log;

  if (readyFirst)
  {
    view->show();
    QTRY_COMPARE(ready.count(), 1);
    QTest::qWait(50);
    QCOMPARE(log.count(QStringLiteral("MpvVideoItem has no player, waiting for setPlayerComponent()")), 1);
    QVERIFY(!player.mpvController());
    player.setQtQuickWindow(view.get());
    // The set-up ran inside the hand-over.
    QCOMPARE(player.mpvController(), item->mpvController());
  }
  else
  {
    player.setQtQuickWindow(view.get());
    QCOMPARE(log.count(QStringLiteral("MpvVideoItem not ready yet, waiting for ready() signal")), 1);
    QVERIFY(!player.mpvController());
    view->show();
    QTRY_VERIFY(player.mpvController());
    QCOMPARE(player.mpvController(), item->mpvController());
  }

  QCOMPARE(log.count(QStringLiteral("MpvVideoItem ready, initializing now")), 1);
  // The set-up's global options reached this core.
  QCOMPARE(item->mpvController()->getProperty(QStringLiteral("title")).toString(), QStringLiteral("Zephyrion"));
  QCOMPARE(item->mpvController()->getProperty(QStringLiteral("osd-level")).toLongLong(), 0);
  QCOMPARE(item->mpvController()->getProperty(QStringLiteral("force-window")), QVariant(true));

  // A second introduction replaces the pointer and does nothing else.
  TestPlayer other;
  item->setPlayerComponent(&other);
  QCOMPARE(log.count(QStringLiteral("MpvVideoItem is already initialized, ignoring")), 1);
  QCOMPARE(log.count(QStringLiteral("MpvVideoItem ready, initializing now")), 1);
  QVERIFY(!other.mpvController());
}

void TestMpvVideoItem::heldControllerIsKept()
{
  MpvVideoItem first;
  TestPlayer player;
  player.setMpvController(first.mpvController());

  std::unique_ptr<QQuickView> view(createVideoView(m_dir.path()));
  MpvVideoItem* second = videoItemOf(view.get());
  LogCapture log;
  player.setQtQuickWindow(view.get());
  view->show();
  QTRY_COMPARE(log.count(QStringLiteral("MpvVideoItem ready, initializing now")), 1);

  QCOMPARE(player.mpvController(), first.mpvController());
  // The set-up still ran, on the controller the player held.
  QCOMPARE(first.mpvController()->getProperty(QStringLiteral("title")).toString(), QStringLiteral("Zephyrion"));
  QVERIFY(second->mpvController()->getProperty(QStringLiteral("title")).toString() != QStringLiteral("Zephyrion"));
}

void TestMpvVideoItem::unrenderedItemNeverSetsUp()
{
  // A zero-sized item gets no scene-graph node, hence no render context.
  std::unique_ptr<QQuickView> view(createVideoView(m_dir.path(), 0, 0));
  QVERIFY(view);
  MpvVideoItem* item = videoItemOf(view.get());
  QSignalSpy ready(item, &MpvAbstractItem::ready);
  TestPlayer player;
  player.setQtQuickWindow(view.get());
  view->resize(100, 100);
  view->show();
  QVERIFY(QTest::qWaitForWindowExposed(view.get()));
  QTest::qWait(300);
  QCOMPARE(ready.count(), 0);
  QVERIFY(!player.mpvController());

  player.stop();
  player.queueMedia(QStringLiteral("file:///nothing"), {}, {}, {}, {});
}

PLAYER_TEST_MAIN(TestMpvVideoItem)
#include "tst_mpvvideoitem.moc"
