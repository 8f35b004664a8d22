/*
 * Plays media for the page through one libmpv handle. The controller has to be set before
 * setUpMpv(), which installs the wakeup callback, the observed properties and the load hooks. From
 * then on mpvWakeup() emits a queued signal, handleMpvEvents() drains libmpv's events, and
 * processMpvEvent() passes them to the playback state, the load holds, the track selection and the
 * options object. load() stops what plays and queues a file; the file then waits at on_load for a
 * display switch and at on_preloaded for its tracks.
 */
#include "components/player/PlayerComponent.h"

#include <QCoreApplication>
#include <QDebug>
#include <utility>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <cmath>

#include "base/common/QuickItems.h"
#include "components/display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "mpv/MpvController.h"
#include "components/player/AlbumArtProvider.h"
#include "base/logging/LogLine.h"
#include "components/player/MpvCommandPolicy.h"
#include "components/player/MpvVideoItem.h"
#include "components/player/PlayerDebugText.h"
#include "components/player/PlayerLoadHolds.h"
#include "components/player/PlayerOptions.h"
#include "components/player/PlayerState.h"
#include "settings/SettingsComponent.h"
#include "base/app/AppInfo.h"
#include "base/app/FatalException.h"
#include "base/paths/LegacyNames.h"

namespace
{
QVariant setting(const char* section, const char* key)
{
  return SettingsComponent::instance()->value(QString::fromLatin1(section), QString::fromLatin1(key));
}

// libmpv's length-prefixed quoting: "%N%" and then exactly N bytes, whatever they hold, so a value
// from the page cannot close the entry and add options of its own.
QString quotedValue(const QString& value)
{
  // The count is in UTF-8 bytes, not in QString characters, since libmpv reads bytes. "a,b"
  // becomes "%3%a,b", and a single "é" becomes "%2%é"; counting characters would cut such a value
  // short.
  return QStringLiteral("%") + QString::number(value.toUtf8().size()) + QStringLiteral("%") + value;
}
}

PlayerComponent* PlayerComponent::instance()
{
  // Created on the first call and destroyed at program exit, so callers must not delete it.
  static PlayerComponent component;
  return &component;
}

PlayerComponent::PlayerComponent(QObject* parent) : ComponentBase(parent)
{
  qRegisterMetaType<PlayerComponent::State>("PlayerComponent::State");

  qml_register_types_Lumivane();
  // The same class goes under three type names, so QML that uses any of them gets the same item.
  // Dropping a name breaks the QML that still uses it.
  qmlRegisterType<MpvVideoItem>(LegacyNames::qmlModule, 1, 0, "MpvVideo");
  qmlRegisterType<MpvVideoItem>(LegacyNames::qmlModule, 1, 0, LegacyNames::qmlVideoType);
  qmlRegisterType<MpvVideoItem>(LegacyNames::qmlModule, 1, 0, "MpvVideoItem");

  // The component forwards the state object's signals as its own, so listeners need to connect
  // only here. The state object is a child and is destroyed with the component.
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

  // Gets a function and not a number, because the display's rate can change after construction.
  // The function captures this, which holds because the options object is a child of the
  // component.
  m_options = new PlayerOptions([this] { return refreshRateNow(); }, this);

  connect(DisplayComponent::instance(), &DisplayComponent::refreshRateChanged, this,
          &PlayerComponent::onRefreshRateChange);

  m_albumArtProvider = new AlbumArtProvider(this);

  // The file's open and the adds of external tracks share this one bound, so both kinds end in
  // stopOpens(), which tells them apart by key.
  m_openBound = new PlayerOpenBound(this);
  m_streams.setOpenBound(m_openBound);
  connect(m_openBound, &PlayerOpenBound::exceeded, this, &PlayerComponent::stopOpens);
}

namespace
{
// The open bound's key of the file itself; external tracks take the reply ids of their adds, from 1.
constexpr quint64 kFileOpen = 0;
}

// Ends opens that grew the program too much. For the file itself all playback stops; for an
// external track only its own add is given up and the file plays on. growth is in bytes and is
// logged in whole MiB.
void PlayerComponent::stopOpens(const QList<quint64>& opens, qint64 growth)
{
  if (!m_mpv || !m_mpv->mpv())
    return;
  for (const quint64 open : opens)
  {
    if (open == kFileOpen)
    {
      qWarning() << "PlayerComponent: the file being opened grew the program by" << growth / (1024 * 1024)
                 << "MiB, more than" << PlayerOpenBound::maxGrowthBytes / (1024 * 1024) << "MiB; stopped";
      // Marks the coming end-of-file event as an error: libmpv will report a plain stop, and the
      // handler of MPV_EVENT_END_FILE looks at this text first.
      m_openStoppedError = tr("The file is too large to open.");
      stop();
    }
    else
    {
      qWarning() << "PlayerComponent: an external track being added grew the program by" << growth / (1024 * 1024)
                 << "MiB, more than" << PlayerOpenBound::maxGrowthBytes / (1024 * 1024) << "MiB; given up";
      // Its reply, an error, comes as for any other add.
      mpv_abort_async_command(m_mpv->mpv(), open);
    }
  }
}

void PlayerComponent::postInitialize()
{
  // The slot is given by name as text, so the compiler does not notice when userCommand() is
  // renamed; this line has to change with it.
  InputComponent::instance()->addHostCommand(QStringLiteral("player"), this, "userCommand");
}

// Guards the calls that can come before the video item has handed over its controller, and logs
// the operation that was skipped. It tests only that a controller is set, not that the controller
// has a handle.
bool PlayerComponent::mpvReady(const char* operation) const
{
  if (m_mpv)
    return true;
  qWarning().noquote() << QStringLiteral("PlayerComponent::") + QLatin1String(operation) +
                            QStringLiteral(": mpv not initialized yet");
  return false;
}

void PlayerComponent::attachMainWindow(QQuickWindow* window)
{
  // Stored before the output is chosen, because setVideoOnlyMode() needs the window whichever
  // output is used. A null window is stored too, and nothing more is done then.
  m_window = window;
  if (!window)
    return;

  QString vo = QStringLiteral("libmpv");
  const QString forced =
    SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("debug.force_vo")).toString();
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
  // Set-up goes on in the video item, which calls back setMpvController() and setUpMpv(): during
  // this call if the item is ready already, otherwise when its ready signal comes.
  video->setPlayerComponent(this);
}

void PlayerComponent::setMpvController(MpvController* controller)
{
  // The first controller stays; later calls change nothing. The options object gets it here as
  // well, so both work on the same one.
  if (m_mpv)
    return;
  m_mpv = controller;
  m_options->setController(controller);
}

void PlayerComponent::setUpMpv()
{
  if (!m_mpv || !m_mpv->mpv())
    throw FatalException(tr("Failed to load mpv."));

  mpv_handle* handle = m_mpv->mpv();

  // With "terminal-default" the messages sent here follow msg-level, so the next line raises them
  // to verbose. processMpvEvent() then sorts them into the program's log by level.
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

  // All observers share the id 0, so handlePropertyChange() tells them apart by name, and a
  // property added here needs a branch there. A property without a value arrives with the format
  // MPV_FORMAT_NONE and not the one asked for.
  mpv_observe_property(handle, 0, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "core-idle", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "cache-buffering-state", MPV_FORMAT_INT64);
  mpv_observe_property(handle, 0, "playback-time", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle, 0, "vo-configured", MPV_FORMAT_FLAG);
  mpv_observe_property(handle, 0, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(handle, 0, "audio-device-list", MPV_FORMAT_NODE);
  mpv_observe_property(handle, 0, "video-dec-params", MPV_FORMAT_NODE);
  mpv_observe_property(handle, 0, "demuxer-cache-state", MPV_FORMAT_NODE);

  // Has to be known before the first file is queued, since it decides the argument list of
  // loadfile.
  m_loadfileTakesIndex = loadfileTakesIndex(m_mpv->getProperty(QStringLiteral("command-list")).toList());

  // libmpv halts a load at each hook until the hook is answered, so one left without an answer
  // would stall the file. The numbers 1 and 2 are also what handleClientMessage() compares with.
  mpv_hook_add(handle, 1, "on_load", 0);
  mpv_hook_add(handle, 2, "on_preloaded", 0);

  updateAudioDeviceList();
  m_options->updateConfiguration();
  m_options->followSettings();

  // The signal is emitted from whichever thread libmpv calls the wakeup on. The queued connection
  // moves the handling to this object's thread and out of the callback.
  connect(this, &PlayerComponent::onMpvEvents, this, &PlayerComponent::handleMpvEvents, Qt::QueuedConnection);

  // Events queued before the callback was installed would otherwise wait for the next wakeup.
  Q_EMIT onMpvEvents();
}

// Looks in libmpv's own command list for an argument called "index" of loadfile. Where it exists
// it stands before the options, so leaving it out would make libmpv read the option text as the
// index, and passing it where it does not exist would shift the options the other way. Without a
// loadfile entry the answer is false.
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

// No libmpv function may be called inside this callback, so it does no more than emit the signal.
// It is static because libmpv takes a plain function pointer; context is the component passed in
// setUpMpv().
void PlayerComponent::mpvWakeup(void* context)
{
  Q_EMIT static_cast<PlayerComponent*>(context)->onMpvEvents();
}

void PlayerComponent::handleMpvEvents()
{
  if (!m_mpv || !m_mpv->mpv())
    return;

  mpv_handle* handle = m_mpv->mpv();
  // One wakeup can stand for several events, so the loop runs until libmpv has none left. The
  // timeout of 0 keeps it from blocking. An event's data is valid only until the next
  // mpv_wait_event(), so whatever is needed later has to be copied while it is processed.
  while (true)
  {
    mpv_event* event = mpv_wait_event(handle, 0);
    if (event->event_id == MPV_EVENT_NONE)
      break;
    processMpvEvent(event);
  }
  // Called once after the whole batch. When "pause" and "core-idle" change together, the state is
  // judged with both new values and not with one new and one old.
  m_playback->update();
}

PlayerComponent::State PlayerComponent::state() const
{
  return m_playback->state();
}

QVariant PlayerComponent::nodeToVariant(const mpv_node* node)
{
  return MpvController::nodeToVariant(node);
}

void PlayerComponent::processMpvEvent(mpv_event* event)
{
  switch (event->event_id)
  {
    case MPV_EVENT_LOG_MESSAGE:
    {
      auto* msg = static_cast<mpv_event_log_message*>(event->data);
      QString text = QString::fromUtf8(msg->text);
      if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
      const QString prefix = QString::fromUtf8(msg->prefix);
      const QString line = prefix + QStringLiteral(": ") + text;
      const int level = msg->log_level;
      // Lower levels are more severe (error is 20, warn is 30, info is 40), so this takes
      // warnings, errors and fatal lines. Below, "< MPV_LOG_LEVEL_WARN" means error or fatal, and
      // the probe test has to come before the general error branch to log such a line as a
      // warning.
      if (level <= MPV_LOG_LEVEL_WARN && isNetworkReadError(prefix, text))
        m_playback->setStreamError(text);
      if (level < MPV_LOG_LEVEL_WARN && isOptionalHardwareProbe(prefix, text))
        qWarning().noquote() << line;
      else if (level < MPV_LOG_LEVEL_WARN)
        qCritical().noquote() << line;
      else if (level < MPV_LOG_LEVEL_INFO)
        qWarning().noquote() << line;
      else if (level < MPV_LOG_LEVEL_V)
        qInfo().noquote() << line;
      else
        qDebug().noquote() << line;
      break;
    }
    case MPV_EVENT_START_FILE:
      // Hook events carry no playlist entry id, so it is kept here for keepPauseRequest() and
      // loadDone(). The start event comes before the file's hooks.
      m_currentEntry = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
      m_playback->startFile();
      m_openStoppedError.clear();
      // The file's playlist, list of segments or first packets are read from here on.
      m_openBound->begin(kFileOpen);
      break;
    case MPV_EVENT_FILE_LOADED:
      // The bound covers the opening only: once the file is loaded, growth such as a filling cache
      // no longer counts as part of its open.
      m_openBound->end(kFileOpen);
      break;
    case MPV_EVENT_COMMAND_REPLY:
      // reply_userdata says which add the reply belongs to. An add aborted in stopOpens() also
      // ends up here, with an error below zero.
      m_streams.addFinished(*m_mpv, event->reply_userdata, event->error < 0);
      break;
    case MPV_EVENT_END_FILE:
    {
      // Needed for a file that fails before it is loaded. For one that did load, this is the
      // second end() for the same key.
      m_openBound->end(kFileOpen);
      auto* endFile = static_cast<mpv_event_end_file*>(event->data);
      // Uses the id from the event, so the entry that ended is the one marked as done. The message
      // of a stopped open is then taken and cleared in one step, which keeps it from turning a
      // later file's end into an error.
      m_loadHolds->loadDone(endFile->playlist_entry_id);
      // Stopped for growing past the open bound: an error, not the stop libmpv reports.
      if (!m_openStoppedError.isEmpty())
        m_playback->endFile(PlayerState::EndReason::error, std::exchange(m_openStoppedError, QString()));
      else
        switch (endFile->reason)
        {
          case MPV_END_FILE_REASON_EOF:
            m_playback->endFile(PlayerState::EndReason::endOfFile);
            break;
          case MPV_END_FILE_REASON_STOP:
            m_playback->endFile(PlayerState::EndReason::stop);
            break;
          case MPV_END_FILE_REASON_ERROR:
            m_playback->endFile(PlayerState::EndReason::error, QString::fromUtf8(mpv_error_string(endFile->error)));
            break;
          // Takes the remaining reasons, such as libmpv quitting or a playlist being replaced by
          // its entries.
          default:
            m_playback->endFile(PlayerState::EndReason::other);
            break;
        }

      m_loadHolds->fileEnded();
      break;
    }
    case MPV_EVENT_CLIENT_MESSAGE:
      handleClientMessage(static_cast<mpv_event_client_message*>(event->data));
      break;
    case MPV_EVENT_PROPERTY_CHANGE:
      handlePropertyChange(static_cast<mpv_event_property*>(event->data));
      break;
    case MPV_EVENT_HOOK:
      handleHook(static_cast<mpv_event_hook*>(event->data));
      break;
    default:
      break;
  }
}

bool PlayerComponent::isNetworkReadError(const QString& prefix, const QString& text)
{
  // FFmpeg's network protocols name themselves at the start of each line they log.
  if (prefix != QLatin1String("ffmpeg") && prefix != QLatin1String("stream"))
    return false;
  for (const char* protocol : {"http:", "https:", "tcp:", "tls:"})
  {
    if (text.startsWith(QLatin1String(protocol)))
      return true;
  }
  // A line from "ffmpeg" counts only if it starts with one of the protocol names above, as in
  // "https: ...". A line from "stream" counts whatever it says.
  return prefix == QLatin1String("stream");
}

bool PlayerComponent::isOptionalHardwareProbe(const QString& prefix, const QString& text)
{
  // libmpv tries every hardware decoder it knows before the software one, and each that is not there
  // says so as an error; the file still plays. A decoder that truly fails ends in
  // "Failed to initialize a decoder", which stays critical.
  static const QStringList probes{QStringLiteral("vaapi"), QStringLiteral("vdpau"), QStringLiteral("cuda"),
                                  QStringLiteral("d3d11"), QStringLiteral("dxva2"), QStringLiteral("vulkan"),
                                  QStringLiteral("drm")};
  // The whole prefix has to match, so "vulkan" is in the list while a longer prefix such as
  // "vo/gpu" is not.
  if (probes.contains(prefix))
    return true;
  if (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("AVHWDeviceContext:")))
    return true;
  if (prefix == QLatin1String("ffmpeg/video"))
  {
    for (const char* wrapper :
         {"_v4l2m2m:", "_cuvid:", "_qsv:", "_mmal:", "_mediacodec:", "_rkmpp:", "_vaapi:", "_nvdec:"})
    {
      // Looks at the first word of the line only, where the decoder names itself: "h264_v4l2m2m:
      // ..." has the first word "h264_v4l2m2m:" and matches. The same name further on in the line
      // does not count.
      if (text.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1String(wrapper)))
        return true;
    }
  }
  if (prefix == QLatin1String("vd") && text == QLatin1String("Could not open codec."))
    return true;
  // One audio output failing while libmpv tries the next; "no sound" at the end stays critical.
  return prefix.startsWith(QLatin1String("ao/"));
}

// Each branch checks the format before it reads the data, because the data may only be read as the
// type the format names. When a value is missing, pause, core-idle, playback-time, duration and
// demuxer-cache-state keep what was last reported, while cache-buffering-state falls to 100 and
// vo-configured to false.
void PlayerComponent::handlePropertyChange(mpv_event_property* property)
{
  const QByteArray name(property->name);

  if (name == "pause")
  {
    if (property->format == MPV_FORMAT_FLAG)
      m_playback->setPaused(*static_cast<int*>(property->data));
  }
  else if (name == "core-idle")
  {
    if (property->format == MPV_FORMAT_FLAG)
      m_playback->setCoreIdle(*static_cast<int*>(property->data));
  }
  else if (name == "cache-buffering-state")
  {
    // The value is the percentage the cache has filled before playback goes on, so 100 stands for
    // not waiting.
    m_playback->setCacheBuffering(property->format == MPV_FORMAT_INT64 ? int(*static_cast<int64_t*>(property->data))
                                                                       : 100);
  }
  else if (name == "playback-time")
  {
    if (property->format == MPV_FORMAT_DOUBLE)
    {
      const double time = *static_cast<double*>(property->data);
      m_playback->setPosition(time);
      // The playback state gets every position, listeners only a move of more than 15 ms in either
      // direction. The comparison is with the last position sent: after 10.000, a 10.010 is held
      // back and a 10.020 goes out.
      if (std::fabs(time - m_lastPositionUpdate) > 0.015)
      {
        // The time can be slightly below zero at the start of a file, and converting a negative
        // number to an unsigned one would go wrong, so -0.02 is sent as 0.
        const double ms = std::max(time * 1000.0, 0.0);
        Q_EMIT positionUpdate(qulonglong(ms));
        m_lastPositionUpdate = time;
      }
    }
  }
  else if (name == "vo-configured")
  {
    const bool configured = property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data);
    m_playback->setVideoOutputConfigured(configured);
    Q_EMIT windowVisible(configured);
  }
  else if (name == "duration")
  {
    if (property->format == MPV_FORMAT_DOUBLE)
    {
      const double duration = *static_cast<double*>(property->data);
      m_playback->setDuration(duration);
      Q_EMIT updateDuration(qlonglong(duration * 1000.0));
    }
  }
  else if (name == "audio-device-list")
  {
    updateAudioDeviceList();
  }
  else if (name == "demuxer-cache-state")
  {
    if (property->format == MPV_FORMAT_NODE)
    {
      const QVariantMap state = nodeToVariant(static_cast<mpv_node*>(property->data)).toMap();
      QVariantList ranges;
      for (const QVariant& entry : state.value(QStringLiteral("seekable-ranges")).toList())
      {
        const QVariantMap range = entry.toMap();
        QVariantMap record;
        // Converts seconds to units of 100 nanoseconds, ten million to the second: 1.5 becomes
        // 15000000. Without any seekable ranges an empty list is sent, which clears what listeners
        // showed before.
        record.insert(QStringLiteral("start"), qlonglong(range.value(QStringLiteral("start")).toDouble() * 10000000.0));
        record.insert(QStringLiteral("end"), qlonglong(range.value(QStringLiteral("end")).toDouble() * 10000000.0));
        ranges.append(record);
      }
      Q_EMIT bufferedRangesUpdated(ranges);
    }
  }
  else if (name == "video-dec-params")
  {
    m_options->updateVideoAspectSettings();
  }
}

void PlayerComponent::streamSwitch()
{
  m_loadHolds->expectStreamSwitch();
}

void PlayerComponent::onRestoreDisplay()
{
  if (!m_mpv)
    return;
  // The restore comes due after a file ended, and the next one may have started by then.
  // idle-active is false in that case and the display mode stays.
  if (m_mpv->getProperty(QStringLiteral("idle-active")).toBool())
    restorePreviousDisplayMode();
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                           const QVariant& audioStream, const QVariant& subtitleStream)
{
  // A refused address leaves what plays alone; the page's player hears of it as a failed item.
  if (MpvCommandPolicy::pageAddress(url, "PlayerComponent::load").isEmpty())
  {
    Q_EMIT error(tr("This address cannot be played."));
    return false;
  }
  // libmpv's stop also clears its playlist, so it has to come before the new file is queued or it
  // would remove that file as well. The entry id from queueFile() then lets the load holds
  // recognise this load in later events.
  stop();
  m_loadHolds->loadQueued(queueFile(url, options, metadata, audioStream, subtitleStream));
  return true;
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                           const QVariant& audioStream)
{
  return load(url, options, metadata, audioStream, QVariant());
}

bool PlayerComponent::load(const QString& url, const QVariantMap& options, const QVariantMap& metadata)
{
  return load(url, options, metadata, QVariant(), QVariant());
}

// Builds the comma-separated options that apply to this one file. A start of 90500 ms with
// autoplay and the type "music" gives "start=+90.5,aid=no,sid=no,vid=no,pause=no,ad=,vd=". A
// missing start counts as 0 and adds no entry, and a missing autoplay gives "pause=yes".
QString PlayerComponent::fileOptionText(const QVariantMap& options, const QVariantMap& metadata)
{
  QString text;

  const quint64 startMilliseconds = options.value(QStringLiteral("startMilliseconds")).toULongLong();
  if (startMilliseconds != 0)
    text += QStringLiteral("start=+") + QString::number(startMilliseconds / 1000.0, 'g', 6) + QStringLiteral(",");

  // Tracks are chosen once the file is open, at the preloaded hook.
  text += QStringLiteral("aid=no,");
  text += QStringLiteral("sid=no,");

  if (metadata.value(QStringLiteral("type")).toString() == QLatin1String("music"))
    text += QStringLiteral("vid=no,");

  text += QStringLiteral("pause=") +
          (options.value(QStringLiteral("autoplay")).toBool() ? QStringLiteral("no") : QStringLiteral("yes")) +
          QStringLiteral(",");

  // The one free text from the page in this list. User agents often hold commas, which would end
  // the entry, hence the quoting. A refused one is logged and left out, and the file still loads.
  const QString userAgent =
    metadata.value(QStringLiteral("headers")).toMap().value(QStringLiteral("User-Agent")).toString();
  if (!userAgent.isEmpty())
  {
    const MpvCommandPolicy::Option option = MpvCommandPolicy::allowedOption(QStringLiteral("user-agent"), userAgent,
                                                                            {});
    if (option.allowed())
      text += QStringLiteral("user-agent=") + quotedValue(option.value) + QStringLiteral(",");
    else
      qWarning().noquote() << QStringLiteral("PlayerComponent::load: refused user agent \"%1\": %2")
                                .arg(LogLine::excerpt(userAgent), option.refusal);
  }

  text += QStringLiteral("ad=,");
  text += QStringLiteral("vd=");
  return text;
}

void PlayerComponent::queueMedia(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                                 const QVariant& audioStream, const QVariant& subtitleStream)
{
  queueFile(url, options, metadata, audioStream, subtitleStream);
}

// Answers the playlist entry id libmpv gave the file, or 0 when there is no controller, the
// address is refused or the reply holds no id. Everything the file's hooks read is stored before
// loadfile runs, since loading can start right away.
qint64 PlayerComponent::queueFile(const QString& url, const QVariantMap& options, const QVariantMap& metadata,
                                  const QVariant& audioStream, const QVariant& subtitleStream)
{
  if (!mpvReady("queueMedia"))
    return 0;

  const QString address = MpvCommandPolicy::pageAddress(url, "PlayerComponent::queueMedia");
  if (address.isEmpty())
    return 0;

  // A key still held from the previous item must not repeat into this one.
  InputComponent::instance()->stopAutoRepeat();

  // Read by matchDisplayToVideo() when the file reaches on_load. A missing rate becomes 0, which
  // means no display switch.
  m_mediaFrameRate = metadata.value(QStringLiteral("frameRate")).toFloat();

  m_options->updateVideoConfiguration();

  const QString optionText = fileOptionText(options, metadata);

  // The hooks of this item read them.
  m_streams.setAudio(audioStream);
  m_streams.setSubtitle(subtitleStream);

  const QUrl qurl(address);
  // append-play starts the file if nothing is playing and otherwise puts it at the end of the
  // playlist. The index -1 also means the end, and is there to keep the option text in its right
  // place.
  QStringList command{QStringLiteral("loadfile"), address, QStringLiteral("append-play")};
  if (m_loadfileTakesIndex)
    command << QStringLiteral("-1");
  command << optionText;
  const qint64 entry = m_mpv->command(command).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();

  const QVariantMap meta = metadata.value(QStringLiteral("metadata")).toMap();
  // Drops only the path and the query, so scheme, host and port remain as the base for the item's
  // metadata and album art.
  const QUrl baseUrl = qurl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
  Q_EMIT onMetaData(meta, baseUrl);
  m_albumArtProvider->request(meta, baseUrl);
  return entry;
}

void PlayerComponent::stop()
{
  if (!mpvReady("stop"))
    return;
  // A load still held for a display switch is let go first, so its hook is answered before libmpv
  // is told to stop.
  m_loadHolds->release();
  m_mpv->command(QStringList{QStringLiteral("stop")});
}

void PlayerComponent::clearQueue()
{
  if (!mpvReady("clearQueue"))
    return;
  m_mpv->command(QStringList{QStringLiteral("playlist_clear")});
}

// Answers true only when the display was really switched, which is when the caller has to wait for
// it. It takes the setting, fullscreen and a known frame rate; the first that is missing ends the
// attempt.
bool PlayerComponent::matchDisplayToVideo()
{
  qDebug() << "Video framerate:" << m_mediaFrameRate << "fps";

  if (!setting("video", "refreshrate.auto_switch").toBool())
  {
    qDebug() << "Not switching refresh-rate (disabled by settings).";
    return false;
  }
  if (!setting("main", "fullscreen").toBool())
  {
    qDebug() << "Not switching refresh-rate (not in fullscreen mode).";
    return false;
  }
  if (m_mediaFrameRate < 1)
  {
    qDebug() << "Not switching refresh-rate (no known video framerate).";
    return false;
  }

  // A restore still pending from the previous file would undo the mode chosen now, so it is
  // cancelled before the switch.
  m_loadHolds->cancelRestore();
  if (switchDisplayForFrameRate(m_mediaFrameRate))
  {
    // The display's rate is different now, so the video options are worked out again.
    m_options->updateVideoConfiguration();
    return true;
  }

  qDebug() << "Switching refresh-rate failed or unnecessary.";
  return false;
}

bool PlayerComponent::switchDisplayForFrameRate(float frameRate)
{
  return DisplayComponent::instance()->switchForFrameRate(frameRate);
}

void PlayerComponent::restorePreviousDisplayMode()
{
  DisplayComponent::instance()->restorePreviousVideoMode();
}

void PlayerComponent::holdForDisplaySwitch(const std::function<void()>& resume)
{
  // One still waiting goes on before the next file is looked at.
  m_loadHolds->release();

  // resume answers libmpv's hook. After a switch the load holds call it later, by the configured
  // delay; otherwise it is called before this function returns.
  if (matchDisplayToVideo())
  {
    m_loadHolds->hold(resume, setting("video", "refreshrate.delay").toDouble());
    return;
  }

  qInfo() << "resuming loading";
  resume();
}

// The option text of a file fixes its pause state when it is queued. A play() or pause() that came
// after that would be lost when the file starts, so it is applied again at the on_load hook.
void PlayerComponent::keepPauseRequest()
{
  if (const std::optional<bool> paused = m_loadHolds->pauseRequestFor(m_currentEntry))
    setPaused(*paused);
}

void PlayerComponent::selectStreams()
{
  if (mpvReady("reselectStream"))
    m_streams.apply(*m_mpv);
}

void PlayerComponent::handleHook(mpv_event_hook* hook)
{
  if (!m_mpv)
    return;

  const QByteArray name(hook->name);
  const uint64_t id = hook->id;
  if (name == "on_load")
  {
    keepPauseRequest();
    // The answer may be given after a delay. By then the controller can be gone, which the
    // QPointer shows, and the hook event is no longer valid, so its id is copied.
    QPointer<MpvController> controller = m_mpv;
    holdForDisplaySwitch([controller, id]() {
      if (controller && controller->mpv())
        mpv_hook_continue(controller->mpv(), id);
    });
  }
  else if (name == "on_preloaded")
  {
    // The file is open and its tracks are known, but playback has not begun. Since the file was
    // queued with aid=no and sid=no, the tracks have to be set before the hook is continued.
    m_loadHolds->loadDone(m_currentEntry);
    selectStreams();
    mpv_hook_continue(m_mpv->mpv(), id);
  }
}

// Handles the same two hooks when they arrive as messages: "hook_run", the number given at
// registration and the hook's id. These are answered with the hook-ack command. Three arguments
// are required because args[2] is read.
void PlayerComponent::handleClientMessage(mpv_event_client_message* message)
{
  if (!m_mpv || message->num_args <= 2 || qstrcmp(message->args[0], "hook_run") != 0)
    return;

  const QByteArray replyId(message->args[1]);
  const QString hookId = QString::fromUtf8(message->args[2]);
  if (replyId == "1")
  {
    keepPauseRequest();
    QPointer<MpvController> controller = m_mpv;
    holdForDisplaySwitch([controller, hookId]() {
      if (controller)
        controller->command(QStringList{QStringLiteral("hook-ack"), hookId});
    });
  }
  else if (replyId == "2")
  {
    m_loadHolds->loadDone(m_currentEntry);
    selectStreams();
    m_mpv->command(QStringList{QStringLiteral("hook-ack"), hookId});
  }
}

void PlayerComponent::setAudioStream(const QVariant& audioStream)
{
  // Stored before the readiness test, so the choice is kept even if there is no controller to
  // apply it to yet. setSubtitleStream() works the same way.
  m_streams.setAudio(audioStream);
  if (mpvReady("reselectStream"))
    m_streams.applyAudio(*m_mpv);
}

void PlayerComponent::setSubtitleStream(const QVariant& subtitleStream)
{
  m_streams.setSubtitle(subtitleStream);
  if (mpvReady("reselectStream"))
    m_streams.applySubtitle(*m_mpv);
}

// Transport, volume, subtitle offset and rate, as the page drives them.

void PlayerComponent::seekTo(qint64 ms)
{
  if (!mpvReady("seekTo"))
    return;
  m_mpv->command(
    QStringList{QStringLiteral("seek"), QString::number(ms / 1000.0, 'g', 6), QStringLiteral("absolute+exact")});
}

void PlayerComponent::pause()
{
  if (!mpvReady("pause"))
    return;
  // Noted with the load holds as well as sent to libmpv, so that keepPauseRequest() can repeat it
  // for a file that is still loading.
  m_loadHolds->pauseRequested(true);
  setPaused(true);
}

void PlayerComponent::play()
{
  if (!mpvReady("play"))
    return;
  m_loadHolds->pauseRequested(false);
  setPaused(false);
}

// Does not test m_mpv itself; pause(), play() and the two hook handlers do so before they get
// here. It also notes no new request, which lets keepPauseRequest() use it.
void PlayerComponent::setPaused(bool paused)
{
  m_mpv->command(
    QStringList{QStringLiteral("set"), QStringLiteral("pause"), paused ? QStringLiteral("yes") : QStringLiteral("no")});
}

void PlayerComponent::setVolume(int volume)
{
  if (!mpvReady("setVolume"))
    return;
  m_mpv->setProperty(QStringLiteral("volume"), volume);
}

int PlayerComponent::volume()
{
  if (!mpvReady("volume"))
    return 0;
  // The property may have no value that converts to a number; 0 is answered then, the same as for
  // a real volume of 0.
  bool ok = false;
  const int value = m_mpv->getProperty(QStringLiteral("volume")).toInt(&ok);
  return ok ? value : 0;
}

void PlayerComponent::setMuted(bool muted)
{
  if (!mpvReady("setMuted"))
    return;
  m_mpv->setProperty(QStringLiteral("mute"), muted);
}

bool PlayerComponent::muted()
{
  if (!mpvReady("muted"))
    return false;
  const QVariant value = m_mpv->getProperty(QStringLiteral("mute"));
  return value.isValid() && value.toBool();
}

void PlayerComponent::setSubtitleDelay(qlonglong milliseconds)
{
  if (!mpvReady("setSubtitleDelay"))
    return;
  // libmpv takes seconds, so 1500 becomes 1.5 and -250 becomes -0.25.
  m_mpv->setProperty(QStringLiteral("sub-delay"), double(milliseconds) / 1000.0);
}

void PlayerComponent::setPlaybackRate(int rate)
{
  if (!mpvReady("setPlaybackRate"))
    return;
  // The rate comes in thousandths: 1000 is normal speed and 1500 is 1.5 times. The signal carries
  // the factor and not the thousandths.
  m_mpv->setProperty(QStringLiteral("speed"), rate / 1000.0);
  Q_EMIT playbackRateChanged(rate / 1000.0);
}

qlonglong PlayerComponent::getPosition()
{
  if (!mpvReady("getPosition"))
    return 0;
  bool ok = false;
  const double seconds = m_mpv->getProperty(QStringLiteral("playback-time")).toDouble(&ok);
  // Whole milliseconds with the rest cut off: 12.3456 seconds gives 12345. With nothing playing
  // the property has no value and the answer is 0.
  return ok ? qlonglong(seconds * 1000) : 0;
}

qlonglong PlayerComponent::getDuration()
{
  if (!mpvReady("getDuration"))
    return 0;
  bool ok = false;
  const double seconds = m_mpv->getProperty(QStringLiteral("duration")).toDouble(&ok);
  return ok ? qlonglong(seconds) : 0;
}

const QStringList PlayerComponent::audioPassthroughCodecs = PlayerOptions::audioPassthroughCodecs();

QVariant PlayerComponent::getAudioDeviceList()
{
  if (!mpvReady("getAudioDeviceList"))
    return QVariant();
  return m_mpv->getProperty(QStringLiteral("audio-device-list"));
}

void PlayerComponent::setAudioDevice(const QString& name)
{
  if (!mpvReady("setAudioDevice"))
    return;
  // Only a device libmpv lists: a device name is a whole output definition for some outputs (ALSA's
  // file plugin runs a program named in it).
  QStringList devices;
  // The list is read anew on each call, so a device plugged in since the last call is known. If it
  // cannot be read the list stays empty and only "auto" is accepted.
  for (const QVariant& device : getAudioDeviceList().toList())
    devices.append(device.toMap().value(QStringLiteral("name")).toString());
  const MpvCommandPolicy::Option option = MpvCommandPolicy::allowedOption(QStringLiteral("audio-device"), name,
                                                                          devices);
  if (!option.allowed())
  {
    qWarning().noquote() << QStringLiteral("PlayerComponent::setAudioDevice: refused \"%1\": %2")
                              .arg(LogLine::excerpt(name), option.refusal);
    return;
  }
  // Sets the name and value the policy answered and not the text that came in.
  m_mpv->setProperty(option.name, option.value);
}

void PlayerComponent::updateAudioDeviceList()
{
  // Runs during set-up and again whenever libmpv reports a change of the list. It reads the
  // property itself, so it needs nothing from the event, and without a controller it passes an
  // empty list.
  m_options->updateAudioDeviceList(getAudioDeviceList().toList());
}

void PlayerComponent::updateAudioDevice()
{
  m_options->updateAudioDevice();
}

void PlayerComponent::setAudioDelay(qlonglong milliseconds)
{
  m_options->setAudioDelay(milliseconds);
}

void PlayerComponent::setAudioConfiguration()
{
  m_options->setAudioConfiguration();
}

void PlayerComponent::setSubtitleConfiguration()
{
  m_options->setSubtitleConfiguration();
}

void PlayerComponent::setVideoConfiguration()
{
  m_options->setVideoConfiguration();
}

void PlayerComponent::setOtherConfiguration()
{
  m_options->setOtherConfiguration();
}

void PlayerComponent::updateAudioConfiguration()
{
  m_options->updateAudioConfiguration();
}

void PlayerComponent::updateSubtitleConfiguration()
{
  m_options->updateSubtitleConfiguration();
}

void PlayerComponent::updateVideoConfiguration()
{
  m_options->updateVideoConfiguration();
}

void PlayerComponent::updateConfiguration()
{
  m_options->updateConfiguration();
}

void PlayerComponent::onRefreshRateChange()
{
  // The options object asks refreshRateNow() for the rate, so calling it again is enough and the
  // new rate need not be passed along.
  m_options->updateVideoConfiguration();
}

double PlayerComponent::refreshRateNow() const
{
  return DisplayComponent::instance()->refreshRateNow();
}

// Reached through the "player" host command registered in postInitialize().
void PlayerComponent::userCommand(const QString& command)
{
  if (!m_mpv || !m_mpv->mpv())
    return;

  // The page is the server's content: it may drive playback, never start programs or write files.
  const int result = MpvCommandPolicy::runCommand(m_mpv->mpv(), command, "PlayerComponent::userCommand");
  // It may have changed any option behind the controller.
  m_options->commandTextRan();
  // A refused command has already been logged by runCommand(), so only other failures are reported
  // here.
  if (result < 0 && result != MPV_ERROR_NOT_IMPLEMENTED)
    qDebug() << "PlayerComponent::userCommand:" << command << "failed:" << mpv_error_string(result);
}

// What the page announces, echoed as signals for native listeners, and the page's own stores.

void PlayerComponent::notifyShuffleChange(bool enabled)
{
  Q_EMIT shuffleChanged(enabled);
}
void PlayerComponent::notifyRepeatChange(const QString& mode)
{
  Q_EMIT repeatChanged(mode);
}
void PlayerComponent::notifyFullscreenChange(bool isFullscreen)
{
  Q_EMIT fullscreenChanged(isFullscreen);
}
void PlayerComponent::notifyRateChange(double rate)
{
  Q_EMIT rateChanged(rate);
}
void PlayerComponent::notifyQueueChange(bool canNext, bool canPrevious)
{
  Q_EMIT queueChanged(canNext, canPrevious);
}
void PlayerComponent::notifyPlaybackStop(bool isNavigating)
{
  Q_EMIT playbackStopped(isNavigating);
}
void PlayerComponent::notifyDurationChange(qlonglong durationMs)
{
  Q_EMIT durationChanged(durationMs);
}
void PlayerComponent::notifyPlaybackState(const QString& state)
{
  Q_EMIT playbackStateChanged(state);
}
void PlayerComponent::notifyPosition(qlonglong positionMs)
{
  Q_EMIT positionChanged(positionMs);
}
void PlayerComponent::notifySeek(qlonglong positionMs)
{
  Q_EMIT seekPerformed(positionMs);
}
void PlayerComponent::notifyMetadata(const QVariantMap& metadata)
{
  Q_EMIT metadataChanged(metadata);
}
void PlayerComponent::notifyVolumeChange(double volume)
{
  Q_EMIT volumeChanged(volume);
}

void PlayerComponent::setVideoRectangle(int x, int y, int w, int h)
{
  const QRect rectangle(x, y, w, h);
  // The same rectangle may be reported repeatedly; listeners are told only when it differs from
  // the stored one.
  if (rectangle == m_videoRectangle)
    return;
  m_videoRectangle = rectangle;
  Q_EMIT onVideoRecangleChanged();
}

void PlayerComponent::setWebPlaylist(const QVariantList& playlist, const QString& currentItemId)
{
  // Both values are stored before the signal goes out, so a listener that reads them back from the
  // component gets the new ones.
  m_webPlaylist = playlist;
  m_currentWebPlaylistItemId = currentItemId;
  Q_EMIT webPlaylistChanged(playlist, currentItemId);
}

void PlayerComponent::setVideoOnlyMode(bool enable)
{
  if (!m_window)
    return;
  // Hides or shows the web item over the whole window, and does nothing if the window has no item
  // of that name.
  if (QQuickItem* web = QuickItems::findNamed<QQuickItem>(m_window, QStringLiteral("web")))
    web->setVisible(!enable);
}

QString PlayerComponent::videoInformation()
{
  // Built anew on each call, with the refresh rate as it is at that moment.
  return PlayerDebugText(m_mpv, refreshRateNow()).text();
}
