/*
 * Builds the statistics text in labelled sections, one libmpv property after another. text decides
 * whether there is anything to show, then streams each line; osdPropertyText supplies values as
 * libmpv formats them for people, flag the yes or no answers that choose the wording, and
 * appendAudioFormat the two ends of the audio chain. The properties are read anew on each call,
 * but the display rate is fixed when the object is made, so a new rate needs a new object.
 */
#include "components/player/PlayerDebugText.h"

#include <QTextStream>

#include "base/logging/Logging.h"
#include "mpv/MpvController.h"

PlayerDebugText::PlayerDebugText(MpvController* controller, double displayRefreshRate)
  : m_mpv(controller), m_displayRefreshRate(displayRefreshRate)
{
}

// Needs only the controller, unlike osdPropertyText, which calls libmpv's C interface and so needs
// the handle too; without a controller the answer is false.
bool PlayerDebugText::flag(const char* property)
{
  return m_mpv && m_mpv->getProperty(QString::fromLatin1(property)).toBool();
}

QString PlayerDebugText::osdPropertyText(const char* property)
{
  if (!m_mpv || !m_mpv->mpv())
    return QStringLiteral("-");
  // libmpv allocates this string, so it is copied into a QString and then given back with
  // mpv_free; a null result leaves nothing to free.
  char* value = mpv_get_property_osd_string(m_mpv->mpv(), property);
  if (!value)
    return QStringLiteral("-");
  QString text = QString::fromUtf8(value);
  mpv_free(value);
  // 400 characters stay whole; 401 come out as 403, the first 400 and three dots.
  if (text.size() > 400)
    text = text.left(400) + QStringLiteral("...");
  Logging::scrubCredentials(text);
  return text;
}

void PlayerDebugText::appendAudioFormat(QTextStream& stream, const QString& property)
{
  const QByteArray base = property.toUtf8();
  // The joined name is a temporary that lives until the whole statement ends, long enough for the
  // pointer passed here.
  const QString format = osdPropertyText((base + "/format").constData());
  if (format.startsWith(QLatin1String("spdif-")))
  {
    // spdif-ac3 becomes "passthrough (ac3)": 6 is the length of the prefix.
    stream << "passthrough (" << format.mid(6) << ")";
    return;
  }
  const QString hrChannels = osdPropertyText((base + "/hr-channels").constData());
  const QString channels = osdPropertyText((base + "/channels").constData());
  stream << hrChannels;
  // The exact layout follows only where it differs from the readable one; if both are missing, a
  // single dash is shown.
  if (channels != hrChannels)
    stream << " (" << channels << ")";
}

QString PlayerDebugText::text()
{
  if (!m_mpv || !m_mpv->mpv() || flag("idle-active"))
    return QString();

  QString text;
  QTextStream info(&text);
  info << "File:\n";
  info << "URL: " << osdPropertyText("path") << "\n";
  info << "Container: " << osdPropertyText("file-format") << "\n";
  // libmpv also reports seekable when only the cached range can be reached, so partially-seekable
  // has to be ruled out.
  info << "Native seeking: " << ((flag("seekable") && !flag("partially-seekable")) ? "yes" : "no") << "\n";
  info << "\n";
  info << "Video:\n";
  info << "Codec: " << osdPropertyText("video-codec") << "\n";
  info << "Size: " << osdPropertyText("video-params/dw") << "x" << osdPropertyText("video-params/dh") << "\n";
  info << "FPS (container): " << osdPropertyText("container-fps") << "\n";
  info << "FPS (filters): " << osdPropertyText("estimated-vf-fps") << "\n";
  info << "Aspect: " << osdPropertyText("video-params/aspect") << "\n";
  info << "Bitrate: " << osdPropertyText("video-bitrate") << "\n";
  info << "Display FPS: " << osdPropertyText("override-display-fps") << " (" << m_displayRefreshRate << ")\n";
  info << "Hardware Decoding: " << osdPropertyText("hwdec-current") << " (" << osdPropertyText("hwdec-interop")
       << ")\n";
  info << "\n";
  info << "Audio:\n";
  info << "Codec: " << osdPropertyText("audio-codec") << "\n";
  info << "Bitrate: " << osdPropertyText("audio-bitrate") << "\n";
  info << "Channels: ";
  appendAudioFormat(info, QStringLiteral("audio-params"));
  info << " -> ";
  appendAudioFormat(info, QStringLiteral("audio-out-params"));
  info << "\n";
  info << "Output driver: " << osdPropertyText("current-ao") << "\n";
  info << "\n";
  info << "Performance:\n";
  info << "A/V: " << osdPropertyText("avsync") << "\n";
  info << "Dropped frames: " << osdPropertyText("vo-drop-frame-count") << "\n";
  // The figures in the other branch describe timing against the display, so they are listed only
  // while display sync is active.
  if (!flag("display-sync-active"))
  {
    info << "Display Sync: no\n";
  }
  else
  {
    info << "Display Sync: yes (ratio " << osdPropertyText("vsync-ratio") << ")\n";
    info << "Mistimed frames: " << osdPropertyText("mistimed-frame-count") << "/"
         << osdPropertyText("vo-delayed-frame-count") << "\n";
    info << "Measured FPS: " << osdPropertyText("estimated-display-fps") << " (" << osdPropertyText("vsync-jitter")
         << ")\n";
    info << "V. speed corr.: " << osdPropertyText("video-speed-correction") << "\n";
    info << "A. speed corr.: " << osdPropertyText("audio-speed-correction") << "\n";
  }
  info << "\n";
  info << "Cache:\n";
  info << "Seconds: " << osdPropertyText("demuxer-cache-duration") << "\n";
  info << "Extra readahead: " << osdPropertyText("cache-used") << "\n";
  info << "Buffering: " << osdPropertyText("cache-buffering-state") << "\n";
  info << "Speed: " << osdPropertyText("cache-speed") << "\n";
  info << "\n";
  info << "Misc:\n";
  info << "Time: " << osdPropertyText("playback-time") << " / " << osdPropertyText("duration") << " ("
       << osdPropertyText("percent-pos") << "%)\n";
  // Several words can stand together: paused playback with an idle core reads "paused waiting".
  info << "State: " << (flag("pause") ? "paused " : "") << (flag("paused-for-cache") ? "buffering " : "")
       << (flag("core-idle") ? "waiting " : "playing ") << (flag("seeking") ? "seeking " : "") << "\n";
  info.flush();
  return text;
}
