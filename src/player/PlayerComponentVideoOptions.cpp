/*
 * Carries the picture's aspect setting and the audio delay over to libmpv. A change of refresh
 * rate runs the video configuration again, which reads the aspect mode and writes four properties
 * from it. The audio delay adds the page's value to a stored offset chosen by the current refresh
 * rate.
 */
#include <QtMath>
#include <cmath>

#include "mpv/MpvController.h"
#include "player/PlayerComponent.h"
#include "display/DisplayComponent.h"
#include "settings/SettingsComponent.h"

void PlayerComponent::setVideoConfiguration()
{
  if (!m_mpv)
    return;
  updateVideoAspectSettings();
}
void PlayerComponent::updateVideoAspectSettings()
{
  if (!m_mpv)
    return;

  const QString mode = SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("aspect")).toString();
  // Whatever was set by hand (say through other options) stays.
  if (mode == QLatin1String("custom"))
    return;

  // These defaults are also the result for a mode that matches no branch below.
  bool keepAspect = true;
  bool unscaled = false;
  QString aspectOverride = QStringLiteral("no");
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
    // The tolerance takes in near misses: 1.25 is 0.083 away from 1.333 and counts as 4:3. With no
    // video loaded the aspect reads 0 and the override stays "no".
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

  // All four are written each time, so nothing of the previous mode remains: going from "zoom" to
  // "stretch" sets panscan back to 0.
  m_mpv->setProperty(QStringLiteral("video-unscaled"), unscaled);
  m_mpv->setProperty(QStringLiteral("video-aspect-override"), aspectOverride);
  m_mpv->setProperty(QStringLiteral("keepaspect"), keepAspect);
  m_mpv->setProperty(QStringLiteral("panscan"), panScan);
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

  const double rate = refreshRateNow();
  // A rate of 23.976 is 0.024 from 24 and takes the 24hz offset; 59.94 matches none and keeps the
  // normal one.
  const char* key = "audio_delay.normal";
  if (std::fabs(rate - 24) < 0.5)
    key = "audio_delay.24hz";
  else if (std::fabs(rate - 25) < 0.5)
    key = "audio_delay.25hz";
  else if (std::fabs(rate - 50) < 0.5)
    key = "audio_delay.50hz";

  const double offset = SettingsComponent::instance()->value(QStringLiteral("video"), QString::fromLatin1(key)).toDouble();
  // Both parts are milliseconds and libmpv takes seconds: 100 with an offset of 25 gives 0.125.
  m_mpv->setProperty(QStringLiteral("audio-delay"), (double(milliseconds) + offset) / 1000.0);
}

double PlayerComponent::refreshRateNow() const
{
  return DisplayComponent::instance()->refreshRateNow();
}
