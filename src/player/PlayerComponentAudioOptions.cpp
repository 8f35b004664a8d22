#include <QDebug>

#include "mpv/MpvController.h"
#include "player/MpvCommandPolicy.h"
#include "player/PlayerComponent.h"

QVariant PlayerComponent::getAudioDeviceList()
{
  // The invalid QVariant turns into an empty list in updateAudioDeviceList, which then offers the
  // stored choice alone.
  if (!mpvReady("getAudioDeviceList"))
    return QVariant();
  return m_mpv->getProperty(QStringLiteral("audio-device-list"));
}

void PlayerComponent::setAudioDevice(const QString& name)
{
  if (!mpvReady("setAudioDevice"))
    return;
  // The pcm output writes the sound into a file instead of playing it.
  if (!MpvCommandPolicy::refusedOption(QStringLiteral("audio-device"), name).isEmpty())
  {
    qWarning() << "PlayerComponent::setAudioDevice: refused" << name;
    return;
  }
  m_mpv->setProperty(QStringLiteral("audio-device"), name);
}
