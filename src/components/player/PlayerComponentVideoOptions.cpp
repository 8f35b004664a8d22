/*
 * Turns the stored video settings into libmpv properties: sync, hardware decoding, deinterlacing,
 * display rate, audio delay, cache and aspect. setVideoConfiguration is the full pass and runs the
 * aspect and audio delay steps on its way; both can also run alone. The page's audio delay is kept
 * in m_playbackAudioDelay, so each full pass can add the offset for the current display rate
 * afresh. Without libmpv nothing is written, though the delay is still remembered.
 */
#include <QtMath>
#include <cmath>

#include "components/display/DisplayComponent.h"
#include "mpv/MpvController.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"

namespace
{
QVariant videoSetting(const char* key)
{
  return SettingsComponent::instance()->value(QStringLiteral("video"), QString::fromLatin1(key));
}
}

void PlayerComponent::setVideoConfiguration()
{
  if (!m_mpv)
    return;

  // Put back before every load: written only where libmpv may hold another value.
  m_mpv->setPropertyIfChanged(QStringLiteral("video-sync"), videoSetting("sync_mode").toString());

  const QString decoding = videoSetting("hardwareDecoding").toString();
  // Both enabled and osx_compat ask for auto, and only osx_compat also sets the uyvy422 image
  // format below; a value not named here turns hardware decoding off.
  QString hwdec = QStringLiteral("no");
  if (decoding == QLatin1String("enabled") || decoding == QLatin1String("osx_compat"))
    hwdec = QStringLiteral("auto");
  else if (decoding == QLatin1String("copy"))
    hwdec = QStringLiteral("auto-copy");
  m_mpv->setPropertyIfChanged(QStringLiteral("hwdec"), hwdec);
  m_mpv->setPropertyIfChanged(QStringLiteral("hwdec-image-format"),
                              decoding == QLatin1String("osx_compat") ? QStringLiteral("uyvy422") : QStringLiteral("no"));

  m_mpv->setPropertyIfChanged(QStringLiteral("deinterlace"), videoSetting("deinterlace").toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
  // 0, no rate known, is also libmpv's "no override".
  m_mpv->setPropertyIfChanged(mpvOptionName(QStringLiteral("display-fps-override")), refreshRateNow());
  // Passes the kept page delay back in: the rate may have changed since it was set, and with it
  // the offset.
  setAudioDelay(m_playbackAudioDelay);
  m_mpv->setPropertyIfChanged(QStringLiteral("demuxer-max-bytes"), videoSetting("cache").toInt() * 1024 * 1024);

  updateVideoAspectSettings();
  setOtherConfiguration();
}

void PlayerComponent::updateVideoAspectSettings()
{
  if (!m_mpv)
    return;

  const QString mode = SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("aspect")).toString();
  // Whatever was set by hand (say through other options) stays.
  if (mode == QLatin1String("custom"))
    return;

  // These defaults undo the previous mode, since all four properties are written below whatever
  // the mode: going from zoom to stretch sets panscan back to 0.
  bool keepAspect = true;
  bool unscaled = false;
  // The file's own aspect: libmpv's "no" would mean square pixels and squash anamorphic pictures.
  QString aspectOverride = QStringLiteral("-1");
  double panScan = 0.0;

  if (mode == QLatin1String("zoom"))
  {
    panScan = 1.0;
  }
  else if (mode == QLatin1String("force_4_3"))
  {
    aspectOverride = QStringLiteral("4:3");
  }
  else if (mode == QLatin1String("force_16_9"))
  {
    aspectOverride = QStringLiteral("16:9");
  }
  else if (mode == QLatin1String("force_16_9_if_4_3"))
  {
    const float aspect = m_mpv->getProperty(QStringLiteral("video-dec-params")).toMap().value(QStringLiteral("aspect")).toFloat();
    // 1.37 is within 0.1 of 1.333 and becomes 16:9; 1.78 is not. Without a decoded video the
    // aspect reads 0 and the file's own is kept.
    if (qAbs(aspect - 4.0 / 3.0) < 0.1)
      aspectOverride = QStringLiteral("16:9");
  }
  else if (mode == QLatin1String("stretch"))
  {
    keepAspect = false;
  }
  else if (mode == QLatin1String("noscaling"))
  {
    unscaled = true;
  }

  m_mpv->setPropertyIfChanged(QStringLiteral("video-unscaled"), unscaled);
  m_mpv->setPropertyIfChanged(QStringLiteral("video-aspect-override"), aspectOverride);
  m_mpv->setPropertyIfChanged(QStringLiteral("keepaspect"), keepAspect);
  m_mpv->setPropertyIfChanged(QStringLiteral("panscan"), panScan);
}
void PlayerComponent::onRefreshRateChange()
{
  updateVideoConfiguration();
}

void PlayerComponent::setAudioDelay(qlonglong milliseconds)
{
  m_playbackAudioDelay = milliseconds;
  // Without libmpv only the page's part is kept; the next video configuration applies it.
  if (!m_mpv)
    return;

  // Rates within half a hertz count as the named one: 23.976 takes the 24hz offset, while 59.94 or
  // an unknown 0 takes the normal one.
  const double rate = refreshRateNow();
  const char* key = "audio_delay.normal";
  if (std::fabs(rate - 24) < 0.5)
    key = "audio_delay.24hz";
  else if (std::fabs(rate - 25) < 0.5)
    key = "audio_delay.25hz";
  else if (std::fabs(rate - 50) < 0.5)
    key = "audio_delay.50hz";

  const double offset = SettingsComponent::instance()->value(QStringLiteral("video"), QString::fromLatin1(key)).toDouble();
  // Both parts are in milliseconds and libmpv wants seconds: 100 from the page and an offset of
  // -20 give 0.08.
  m_mpv->setPropertyIfChanged(QStringLiteral("audio-delay"), (double(milliseconds) + offset) / 1000.0);
}

double PlayerComponent::refreshRateNow() const
{
  return DisplayComponent::instance()->refreshRateNow();
}
