/*
 * Turns the "aspect" video setting into libmpv's scaling properties. The update methods for audio,
 * subtitles and video pair their setter with setOtherConfiguration, and updateConfiguration runs
 * the groups in a row with that common step once at the end. A refresh rate change takes the video
 * path.
 */
#include <QtMath>

#include "mpv/MpvController.h"
#include "player/PlayerComponent.h"
#include "settings/SettingsComponent.h"

// Of the settings-to-options mapping only the picture's aspect is in so far; the rest waits for the
// display component's refresh rate and leaves libmpv's defaults in place.

void PlayerComponent::updateAudioDeviceList() {}
void PlayerComponent::setAudioConfiguration() {}
void PlayerComponent::setSubtitleConfiguration() {}
void PlayerComponent::setVideoConfiguration()
{
  if (!m_mpv)
    return;
  updateVideoAspectSettings();
}
void PlayerComponent::setOtherConfiguration() {}
void PlayerComponent::updateVideoAspectSettings()
{
  if (!m_mpv)
    return;

  const QString mode = SettingsComponent::instance()->value(QStringLiteral("video"), QStringLiteral("aspect")).toString();
  // Whatever was set by hand (say through other options) stays.
  if (mode == QLatin1String("custom"))
    return;

  // These defaults are also what an unrecognised mode gets: aspect kept, scaled to fit, no
  // override, no cropping.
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
    // Without the key in the map the aspect reads as 0, too far from 1.333 to match. A 4:3 picture
    // matches, one of 1.78 does not.
    const float aspect = m_mpv->getProperty(QStringLiteral("video-dec-params")).toMap().value(QStringLiteral("aspect")).toFloat();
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

  // All four are written whichever mode was chosen above, so the effect of the previous one is
  // undone: going from zoom to stretch sets panscan back to 0.
  m_mpv->setProperty(QStringLiteral("video-unscaled"), unscaled);
  m_mpv->setProperty(QStringLiteral("video-aspect-override"), aspectOverride);
  m_mpv->setProperty(QStringLiteral("keepaspect"), keepAspect);
  m_mpv->setProperty(QStringLiteral("panscan"), panScan);
}
void PlayerComponent::updateAudioDevice() {}

void PlayerComponent::updateAudioConfiguration()
{
  setAudioConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateSubtitleConfiguration()
{
  setSubtitleConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateVideoConfiguration()
{
  setVideoConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::updateConfiguration()
{
  setAudioConfiguration();
  setVideoConfiguration();
  setSubtitleConfiguration();
  setOtherConfiguration();
}

void PlayerComponent::onRefreshRateChange()
{
  updateVideoConfiguration();
}
