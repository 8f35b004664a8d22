#include "components/player/PlayerComponent.h"

// What the page announces, echoed as signals for native listeners, and the page's own stores.

void PlayerComponent::notifyShuffleChange(bool enabled) { Q_EMIT shuffleChanged(enabled); }
void PlayerComponent::notifyRepeatChange(const QString& mode) { Q_EMIT repeatChanged(mode); }
void PlayerComponent::notifyFullscreenChange(bool isFullscreen) { Q_EMIT fullscreenChanged(isFullscreen); }
void PlayerComponent::notifyRateChange(double rate) { Q_EMIT rateChanged(rate); }
void PlayerComponent::notifyQueueChange(bool canNext, bool canPrevious) { Q_EMIT queueChanged(canNext, canPrevious); }
void PlayerComponent::notifyPlaybackStop(bool isNavigating) { Q_EMIT playbackStopped(isNavigating); }
void PlayerComponent::notifyDurationChange(qlonglong durationMs) { Q_EMIT durationChanged(durationMs); }
void PlayerComponent::notifyPlaybackState(const QString& state) { Q_EMIT playbackStateChanged(state); }
void PlayerComponent::notifyPosition(qlonglong positionMs) { Q_EMIT positionChanged(positionMs); }
void PlayerComponent::notifySeek(qlonglong positionMs) { Q_EMIT seekPerformed(positionMs); }
void PlayerComponent::notifyMetadata(const QVariantMap& metadata) { Q_EMIT metadataChanged(metadata); }
void PlayerComponent::notifyVolumeChange(double volume) { Q_EMIT volumeChanged(volume); }

void PlayerComponent::setVideoRectangle(int x, int y, int w, int h)
{
  const QRect rectangle(x, y, w, h);
  if (rectangle == m_videoRectangle)
    return;
  m_videoRectangle = rectangle;
  Q_EMIT onVideoRecangleChanged();
}

void PlayerComponent::setWebPlaylist(const QVariantList& playlist, const QString& currentItemId)
{
  m_webPlaylist = playlist;
  m_currentWebPlaylistItemId = currentItemId;
  Q_EMIT webPlaylistChanged(playlist, currentItemId);
}
