#include "player/PlayerComponent.h"

// The settings-to-options mapping comes with the settings model's sections and the display
// component's refresh rate; until then these leave libmpv's defaults in place.

void PlayerComponent::updateAudioDeviceList() {}
void PlayerComponent::setAudioConfiguration() {}
void PlayerComponent::setSubtitleConfiguration() {}
void PlayerComponent::setVideoConfiguration() {}
void PlayerComponent::setOtherConfiguration() {}
void PlayerComponent::updateVideoAspectSettings() {}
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
