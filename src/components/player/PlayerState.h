#pragma once

#include <QObject>
#include <QString>

#include "components/player/PlayerComponent.h"

// The playback state the page follows, derived from what libmpv reports: its property and file events
// go in as plain values, the state and its signals come out. It calls nothing of libmpv, so every event
// sequence can be played to it without a core.
class PlayerState : public QObject
{
  Q_OBJECT

public:
  using State = PlayerComponent::State;

  // Why libmpv ended a file, as far as the state cares.
  enum class EndReason
  {
    endOfFile,
    stop,
    error,
    other
  };

  explicit PlayerState(QObject* parent = nullptr) : QObject(parent) {}

  State state() const { return m_state; }

  void setPaused(bool paused) { m_paused = paused; }
  void setCoreIdle(bool idle) { m_playbackActive = !idle; }
  // libmpv's cache fill while it waits; a value it cannot give reads as full.
  void setCacheBuffering(int percent) { m_bufferingPercentage = percent; }
  void setVideoOutputConfigured(bool configured) { m_windowVisible = configured; }
  void setPosition(double seconds) { m_position = seconds; }
  void setDuration(double seconds) { m_duration = seconds; }
  // A network read error libmpv logged for the current file.
  void setStreamError(const QString& text) { m_streamError = text; }

  void startFile();
  // errorText is libmpv's text for the error code; only an error end uses it.
  void endFile(EndReason reason, const QString& errorText = QString());

  // Derives the state from everything reported since the last call and emits what changed.
  void update();

Q_SIGNALS:
  void playing();
  void buffering(float percent);
  void paused();
  void finished();
  void canceled();
  void error(const QString& msg);
  void stopped();
  void stateChanged(PlayerComponent::State newState, PlayerComponent::State oldState);
  void videoPlaybackActive(bool active);

private:
  bool endedEarly() const;

  State m_state = State::finished;
  // A file started since the last update: its first state is announced even when the last file ended in
  // the same one, or a page waiting for the new item would hear nothing (a file loaded paused after a
  // paused one, a second file that fails like the first).
  bool m_fileStarted = false;
  bool m_paused = false;
  bool m_playbackActive = false;
  bool m_windowVisible = false;
  bool m_videoPlaybackActive = false;
  bool m_inPlayback = false;
  bool m_playbackCanceled = false;
  QString m_playbackError;
  int m_bufferingPercentage = 100;
  int m_lastBufferingPercentage = -1;
  // The file's last position and duration in seconds (0: none known) and the last network read
  // error, which tell a film cut short from one played to its end.
  double m_position = 0.0;
  double m_duration = 0.0;
  QString m_streamError;
};
