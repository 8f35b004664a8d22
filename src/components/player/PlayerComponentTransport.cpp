#include "mpv/MpvController.h"
#include "components/player/PlayerComponent.h"

// Transport, volume, subtitle offset and rate, as the page drives them.

void PlayerComponent::seekTo(qint64 ms)
{
  if (!mpvReady("seekTo"))
    return;
  m_mpv->command(QStringList {QStringLiteral("seek"), QString::number(ms / 1000.0, 'g', 6), QStringLiteral("absolute+exact")});
}

void PlayerComponent::pause()
{
  if (!mpvReady("pause"))
    return;
  m_mpv->command(QStringList {QStringLiteral("set"), QStringLiteral("pause"), QStringLiteral("yes")});
}

void PlayerComponent::play()
{
  if (!mpvReady("play"))
    return;
  m_mpv->command(QStringList {QStringLiteral("set"), QStringLiteral("pause"), QStringLiteral("no")});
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
  m_mpv->setProperty(QStringLiteral("sub-delay"), double(milliseconds) / 1000.0);
}

void PlayerComponent::setPlaybackRate(int rate)
{
  if (!mpvReady("setPlaybackRate"))
    return;
  m_mpv->setProperty(QStringLiteral("speed"), rate / 1000.0);
  Q_EMIT playbackRateChanged(rate / 1000.0);
}

qlonglong PlayerComponent::getPosition()
{
  if (!mpvReady("getPosition"))
    return 0;
  bool ok = false;
  const double seconds = m_mpv->getProperty(QStringLiteral("playback-time")).toDouble(&ok);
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
