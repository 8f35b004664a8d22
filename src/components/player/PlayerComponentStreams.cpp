#include "components/player/PlayerComponent.h"

void PlayerComponent::setAudioStream(const QVariant& audioStream)
{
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
