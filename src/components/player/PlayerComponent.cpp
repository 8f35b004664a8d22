#include "components/player/PlayerComponent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "base/common/QuickItems.h"
#include "components/display/DisplayComponent.h"
#include "mpv/MpvController.h"
#include "components/player/AlbumArtProvider.h"
#include "components/player/PlayerDebugText.h"
#include "components/player/PlayerLoadHolds.h"
#include "components/player/PlayerState.h"
#include "components/player/MpvVideoItem.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "base/app/AppInfo.h"
#include "base/app/FatalException.h"

PlayerComponent* PlayerComponent::instance()
{
  static PlayerComponent component;
  return &component;
}

PlayerComponent::PlayerComponent(QObject* parent) : ComponentBase(parent)
{
  qRegisterMetaType<PlayerComponent::State>("PlayerComponent::State");

  qml_register_types_Lumivane();
  qmlRegisterType<MpvVideoItem>("Lumivane", 1, 0, "MpvVideo");
  qmlRegisterType<MpvVideoItem>("Lumivane", 1, 0, "LumivaneVideo");
  qmlRegisterType<MpvVideoItem>("Lumivane", 1, 0, "MpvVideoItem");

  m_playback = new PlayerState(this);
  connect(m_playback, &PlayerState::playing, this, &PlayerComponent::playing);
  connect(m_playback, &PlayerState::buffering, this, &PlayerComponent::buffering);
  connect(m_playback, &PlayerState::paused, this, &PlayerComponent::paused);
  connect(m_playback, &PlayerState::finished, this, &PlayerComponent::finished);
  connect(m_playback, &PlayerState::canceled, this, &PlayerComponent::canceled);
  connect(m_playback, &PlayerState::error, this, &PlayerComponent::error);
  connect(m_playback, &PlayerState::stopped, this, &PlayerComponent::stopped);
  connect(m_playback, &PlayerState::stateChanged, this, &PlayerComponent::stateChanged);
  connect(m_playback, &PlayerState::videoPlaybackActive, this, &PlayerComponent::videoPlaybackActive);

  m_loadHolds = new PlayerLoadHolds(this);
  connect(m_loadHolds, &PlayerLoadHolds::restoreDue, this, &PlayerComponent::onRestoreDisplay);

  connect(DisplayComponent::instance(), &DisplayComponent::refreshRateChanged, this, &PlayerComponent::onRefreshRateChange);

  m_audioDeviceTimer.setSingleShot(true);
  connect(&m_audioDeviceTimer, &QTimer::timeout, this, &PlayerComponent::updateAudioDevice);

  m_albumArtProvider = new AlbumArtProvider(this);
}

bool PlayerComponent::mpvReady(const char* operation) const
{
  if (m_mpv)
    return true;
  qWarning().noquote() << QStringLiteral("PlayerComponent::") + QLatin1String(operation) + QStringLiteral(": mpv not initialized yet");
  return false;
}

void PlayerComponent::attachMainWindow(QQuickWindow* window)
{
  m_window = window;
  if (!window)
    return;

  QString vo = QStringLiteral("libmpv");
  const QString forced = SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("debug.force_vo")).toString();
  if (!forced.isEmpty())
    vo = forced;

  // Any other output renders outside the item, so the item is left alone and libmpv never set up.
  if (vo == QLatin1String("libmpv"))
    setQtQuickWindow(window);
}

void PlayerComponent::setQtQuickWindow(QQuickWindow* window)
{
  qDebug() << "PlayerComponent::setQtQuickWindow called";

  auto* video = QuickItems::findNamed<MpvVideoItem>(window, QStringLiteral("video"));

  if (!video)
  {
    qCritical() << "Failed to find MpvVideoItem with objectName 'video'";
    throw FatalException(tr("Failed to load video element."));
  }

  qDebug() << "Found MpvVideoItem, calling setPlayerComponent";
  video->setPlayerComponent(this);
}

void PlayerComponent::setMpvController(MpvController* controller)
{
  if (!m_mpv)
    m_mpv = controller;
}

void PlayerComponent::setUpMpv()
{
  if (!m_mpv || !m_mpv->mpv())
    throw FatalException(tr("Failed to load mpv."));

  mpv_handle* handle = m_mpv->mpv();

  mpv_request_log_messages(handle, "terminal-default");
  m_mpv->setProperty(QStringLiteral("msg-level"), QStringLiteral("all=v"));

  // Replaces whatever callback the controller had: every event comes to this component.
  mpv_set_wakeup_callback(handle, mpvWakeup, this);

  const bool ignoreSsl = SettingsComponent::instance()->ignoreSSLErrors();

  m_mpv->setProperty(QStringLiteral("force-window"), true);
  m_mpv->setProperty(QStringLiteral("osd-level"), QStringLiteral("0"));
  m_mpv->setProperty(QStringLiteral("demuxer-mkv-probe-start-time"), false);
  m_mpv->setProperty(QStringLiteral("demuxer-lavf-probe-info"), true);
  m_mpv->setProperty(QStringLiteral("audio-fallback-to-null"), QStringLiteral("yes"));
  m_mpv->setProperty(QStringLiteral("ad-lavc-downmix"), false);
  m_mpv->setProperty(QStringLiteral("audio-client-name"), AppInfo::applicationName());
  m_mpv->setProperty(QStringLiteral("title"), AppInfo::applicationName());
  m_mpv->setProperty(QStringLiteral("cache-seek-min"), 5000);
  m_mpv->setProperty(QStringLiteral("ytdl"), false);
  m_mpv->setProperty(QStringLiteral("video-timing-offset"), 0);
  m_mpv->setProperty(QStringLiteral("tls-ca-file"), QString());
  m_mpv->setProperty(QStringLiteral("tls-verify"), ignoreSsl ? QStringLiteral("no") : QStringLiteral("yes"));

  mpv_observe_property(handle, 0, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "core-idle", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "cache-buffering-state", MPV_FORMAT_INT64);
  mpv_observe_property(handle, 0, "playback-time", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle, 0, "vo-configured", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle, 0, "audio-device-list", MPV_FORMAT_NODE);
  mpv_observe_property(handle, 0, "video-dec-params", MPV_FORMAT_NODE);
  mpv_observe_property(handle, 0, "demuxer-cache-state", MPV_FORMAT_NODE);

  m_loadfileTakesIndex = loadfileTakesIndex(m_mpv->getProperty(QStringLiteral("command-list")).toList());

  mpv_hook_add(handle, 1, "on_load", 0);
  mpv_hook_add(handle, 2, "on_preloaded", 0);

  updateAudioDeviceList();
  setAudioConfiguration();
  setVideoConfiguration();
  setSubtitleConfiguration();
  setOtherConfiguration();

  const struct
  {
    const char* section;
    void (PlayerComponent::*slot)();
  } followed[] = {
    {"audio", &PlayerComponent::updateAudioConfiguration},
    {"video", &PlayerComponent::updateVideoConfiguration},
    {"subtitles", &PlayerComponent::updateSubtitleConfiguration},
    {"other", &PlayerComponent::updateConfiguration},
  };
  for (const auto& entry : followed)
  {
    if (SettingsSection* section = SettingsComponent::instance()->findSection(QString::fromLatin1(entry.section)))
      connect(section, &SettingsSection::valuesUpdated, this, entry.slot);
  }

  connect(this, &PlayerComponent::onMpvEvents, this, &PlayerComponent::handleMpvEvents, Qt::QueuedConnection);

  // Events queued before the callback was installed would otherwise wait for the next wakeup.
  Q_EMIT onMpvEvents();
}

bool PlayerComponent::loadfileTakesIndex(const QVariantList& commandList)
{
  for (const QVariant& entry : commandList)
  {
    const QVariantMap command = entry.toMap();
    if (command.value(QStringLiteral("name")).toString() != QLatin1String("loadfile"))
      continue;
    for (const QVariant& arg : command.value(QStringLiteral("args")).toList())
    {
      if (arg.toMap().value(QStringLiteral("name")).toString() == QLatin1String("index"))
        return true;
    }
  }
  return false;
}

void PlayerComponent::mpvWakeup(void* context)
{
  Q_EMIT static_cast<PlayerComponent*>(context)->onMpvEvents();
}

void PlayerComponent::handleMpvEvents()
{
  if (!m_mpv || !m_mpv->mpv())
    return;

  mpv_handle* handle = m_mpv->mpv();
  while (true)
  {
    mpv_event* event = mpv_wait_event(handle, 0);
    if (event->event_id == MPV_EVENT_NONE)
      break;
    processMpvEvent(event);
  }
  m_playback->update();
}

PlayerComponent::State PlayerComponent::state() const
{
  return m_playback->state();
}

void PlayerComponent::setVideoOnlyMode(bool enable)
{
  if (!m_window)
    return;
  if (QQuickItem* web = QuickItems::findNamed<QQuickItem>(m_window, QStringLiteral("web")))
    web->setVisible(!enable);
}

QString PlayerComponent::videoInformation()
{
  return PlayerDebugText(m_mpv, refreshRateNow()).text();
}

QString PlayerComponent::osdPropertyText(const char* property)
{
  return PlayerDebugText(m_mpv, refreshRateNow()).osdPropertyText(property);
}

void PlayerComponent::appendAudioFormat(QTextStream& stream, const QString& property)
{
  PlayerDebugText(m_mpv, refreshRateNow()).appendAudioFormat(stream, property);
}
