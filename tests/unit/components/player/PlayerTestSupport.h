#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <memory>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "mpv/MpvController.h"
#include "components/player/MpvVideoItem.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "base/paths/AppPaths.h"
#include "base/profiles/ProfileManager.h"
#include "support/LogCapture.h"
#include "support/MediaHttpServer.h"
#include "support/TestProfile.h"

// Points the data and cache folders into the test's own folder, activates a profile there and loads the
// settings, as start-up does before the player exists.
inline bool activateTestProfile(const QTemporaryDir& data)
{
  TestProfile::activateIn(data.path());
  return SettingsComponent::instance()->initialize();
}

// A player of its own for a test; the program's singleton stays untouched. Its display refresh rate
// is the test's to choose.
class TestPlayer : public PlayerComponent
{
public:
  TestPlayer() : PlayerComponent(nullptr) {}

  void setRefreshRate(double rate) { m_refreshRate = rate; }
  // Whether a display switch for a file's frame rate succeeds, as a display with that mode would.
  void setDisplaySwitches(bool switches) { m_displaySwitches = switches; }

protected:
  double refreshRateNow() const override { return m_refreshRate; }
  bool switchDisplayForFrameRate(float) override { return m_displaySwitches; }

private:
  double m_refreshRate = 0.0;
  bool m_displaySwitches = false;
};

// A player on a libmpv core of its own, without window, picture or sound, set up as the program sets
// it up. The core goes first, while the player still exists.
struct PlayerOnBareMpv
{
  PlayerOnBareMpv()
  {
    controller.init();
    controller.setProperty(QStringLiteral("vo"), QStringLiteral("null"));
    controller.setProperty(QStringLiteral("ao"), QStringLiteral("null"));
    player.setMpvController(&controller);
    player.setUpMpv();
  }

  QVariant property(const char* name) { return controller.getProperty(QString::fromLatin1(name)); }

  TestPlayer player;
  MpvController controller;
};

// Test media made with ffmpeg at run time: a picture red in its upper and blue in its lower half.
class TestMedia
{
public:
  bool create()
  {
    if (!m_dir.isValid())
      return false;
    return make(QStringLiteral("video25.mkv"), QStringLiteral("25"), 3) &&
           make(QStringLiteral("video24.mkv"), QStringLiteral("24000/1001"), 2) &&
           make(QStringLiteral("long.mkv"), QStringLiteral("25"), 30) &&
           ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:a"), QStringLiteral("flac"),
                   path(QStringLiteral("audio.flac"))});
  }

  QString path(const QString& name) const { return m_dir.filePath(name); }
  // Media reaches the player the way a server streams it: the player plays only http and https.
  QString url(const QString& name) const { return server().url(name); }
  MediaHttpServer& server() const
  {
    if (!m_server)
      m_server = std::make_unique<MediaHttpServer>(m_dir.path());
    return *m_server;
  }

  // A still picture of that size and sample aspect ratio ("1" for square pixels), two seconds long.
  bool makePicture(const QString& name, const QString& size, const QString& sampleAspect)
  {
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=red:s=%1:r=25:d=2").arg(size), QStringLiteral("-vf"),
                   QStringLiteral("setsar=%1").arg(sampleAspect), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                   QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuv420p"), path(name)});
  }

private:
  bool make(const QString& name, const QString& rate, int seconds)
  {
    const QString video = QStringLiteral("color=c=red:s=160x90:r=%1:d=%2,drawbox=x=0:y=45:w=160:h=45:color=blue:t=fill")
                            .arg(rate)
                            .arg(seconds);
    const QString audio = QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), video, QStringLiteral("-f"),
                   QStringLiteral("lavfi"), QStringLiteral("-i"), audio, QStringLiteral("-c:v"),
                   QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                   QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                   QStringLiteral("-shortest"), path(name)});
  }

  bool ffmpeg(QStringList args)
  {
    args.prepend(QStringLiteral("-y"));
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-loglevel"));
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
    {
      qWarning() << "ffmpeg failed:" << process.readAllStandardError();
      return false;
    }
    return true;
  }

  QTemporaryDir m_dir;
  mutable std::unique_ptr<MediaHttpServer> m_server;
};

// A window holding one video item named "video", the way the main window does, and above it a small
// clipped, half-transparent item in a corner, as the page draws over the picture.
inline QQuickView* createVideoView(const QString& dir, int width = 320, int height = 180)
{
  const QString qmlPath = QDir(dir).filePath(QStringLiteral("video-%1x%2.qml").arg(width).arg(height));
  QFile file(qmlPath);
  if (!file.open(QIODevice::WriteOnly))
    return nullptr;
  file.write(QStringLiteral("import QtQuick\nimport Lumivane 1.0\n"
                            "Item { width: %1; height: %2\n"
                            "  MpvVideoItem { objectName: \"video\"; anchors.fill: parent }\n"
                            "  Item { z: 1; width: 6; height: 6; clip: true\n"
                            "    Rectangle { width: 12; height: 12; color: \"#80808080\" } }\n}\n")
               .arg(width)
               .arg(height)
               .toUtf8());
  file.close();

  auto* view = new QQuickView;
  view->setSource(QUrl::fromLocalFile(qmlPath));
  if (view->status() != QQuickView::Ready)
  {
    qWarning() << view->errors();
    delete view;
    return nullptr;
  }
  return view;
}

inline MpvVideoItem* videoItemOf(QQuickView* view)
{
  return view->rootObject()->findChild<MpvVideoItem*>(QStringLiteral("video"));
}

// Hands the view to the player and shows it: libmpv is set up once the item has drawn, and is idle.
inline bool setUpPlayerIn(PlayerComponent* player, QQuickView* view)
{
  player->attachMainWindow(view);
  view->show();
  return QTest::qWaitFor([player] { return player->mpvController() != nullptr; }, 10000) && QTest::qWaitFor([player] {
           return player->mpvController()->getProperty(QStringLiteral("idle-active")).toBool();
         });
}

// How long the harmless side of a "no harm" case waits: as long as the harm took to show when sent
// straight, twice over on a loaded machine.
inline int noHarmWaitMs(qint64 harmMs)
{
  return int(2 * harmMs + 100);
}

// Video items need a real OpenGL scene graph.
#define PLAYER_TEST_MAIN(TestClass)                             \
  int main(int argc, char** argv)                               \
  {                                                             \
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); \
    QGuiApplication app(argc, argv);                            \
    app.setApplicationName(QStringLiteral("Zephyrion"));        \
    TestClass test;                                             \
    return QTest::qExec(&test, argc, argv);                     \
  }
