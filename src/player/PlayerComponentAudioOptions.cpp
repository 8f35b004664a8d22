#include "mpv/MpvController.h"
#include "player/PlayerComponent.h"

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
  m_mpv->setProperty(QStringLiteral("audio-device"), name);
}
