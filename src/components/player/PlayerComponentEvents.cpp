#include <QDebug>
#include <cmath>

#include "mpv/MpvController.h"
#include "components/player/PlayerComponent.h"
#include "components/player/PlayerLoadHolds.h"
#include "components/player/PlayerState.h"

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
      m_playback->startFile();
      break;
    case MPV_EVENT_END_FILE:
    {
      auto* endFile = static_cast<mpv_event_end_file*>(event->data);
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
  return prefix == QLatin1String("stream");
}

bool PlayerComponent::isOptionalHardwareProbe(const QString& prefix, const QString& text)
{
  // libmpv tries every hardware decoder it knows before the software one, and each that is not there
  // says so as an error; the file still plays. A decoder that truly fails ends in
  // "Failed to initialize a decoder", which stays critical.
  static const QStringList probes {QStringLiteral("vaapi"), QStringLiteral("vdpau"), QStringLiteral("cuda"),
                                   QStringLiteral("d3d11"), QStringLiteral("dxva2"), QStringLiteral("vulkan"),
                                   QStringLiteral("drm")};
  if (probes.contains(prefix))
    return true;
  if (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("AVHWDeviceContext:")))
    return true;
  if (prefix == QLatin1String("ffmpeg/video"))
  {
    for (const char* wrapper : {"_v4l2m2m:", "_cuvid:", "_qsv:", "_mmal:", "_mediacodec:", "_rkmpp:", "_vaapi:", "_nvdec:"})
    {
      if (text.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1String(wrapper)))
        return true;
    }
  }
  if (prefix == QLatin1String("vd") && text == QLatin1String("Could not open codec."))
    return true;
  // One audio output failing while libmpv tries the next; "no sound" at the end stays critical.
  return prefix.startsWith(QLatin1String("ao/"));
}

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
    m_playback->setCacheBuffering(property->format == MPV_FORMAT_INT64 ? int(*static_cast<int64_t*>(property->data)) : 100);
  }
  else if (name == "playback-time")
  {
    if (property->format == MPV_FORMAT_DOUBLE)
    {
      const double time = *static_cast<double*>(property->data);
      m_playback->setPosition(time);
      if (std::fabs(time - m_lastPositionUpdate) > 0.015)
      {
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
        record.insert(QStringLiteral("start"), qlonglong(range.value(QStringLiteral("start")).toDouble() * 10000000.0));
        record.insert(QStringLiteral("end"), qlonglong(range.value(QStringLiteral("end")).toDouble() * 10000000.0));
        ranges.append(record);
      }
      Q_EMIT bufferedRangesUpdated(ranges);
    }
  }
  else if (name == "video-dec-params")
  {
    updateVideoAspectSettings();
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
  if (m_mpv->getProperty(QStringLiteral("idle-active")).toBool())
    restorePreviousDisplayMode();
}
