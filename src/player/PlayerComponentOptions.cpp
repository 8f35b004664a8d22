/*
 * Groups the option setters into refreshes for audio, subtitles, video and everything. The setters
 * for audio, subtitles and the shared options are empty, so a refresh has its effect through
 * setVideoConfiguration().
 */
#include "player/PlayerComponent.h"

// Of the settings-to-options mapping only the picture's aspect is in so far.

void PlayerComponent::updateAudioDeviceList() {}
void PlayerComponent::setAudioConfiguration() {}
void PlayerComponent::setSubtitleConfiguration() {}
void PlayerComponent::setOtherConfiguration() {}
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

// Calls the setters directly, not the three update methods, so the shared step runs once and last.
void PlayerComponent::updateConfiguration()
{
  setAudioConfiguration();
  setVideoConfiguration();
  setSubtitleConfiguration();
  setOtherConfiguration();
}

