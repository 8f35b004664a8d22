#include "components/player/PlayerState.h"

#include <QDebug>
#include <utility>

void PlayerState::startFile()
{
  m_inPlayback = true;
  m_fileStarted = true;
  m_position = 0.0;
  m_duration = 0.0;
  m_streamError.clear();
}

void PlayerState::endFile(EndReason reason, const QString& errorText)
{
  // The error text and the canceled flag describe the last file only.
  m_inPlayback = false;
  m_playbackCanceled = false;
  m_playbackError.clear();
  if (reason == EndReason::stop)
    m_playbackCanceled = true;
  else if (reason == EndReason::error)
    m_playbackError = errorText;
  else if (reason == EndReason::endOfFile && endedEarly())
    // libmpv ends a stream the server cut off as if it had been played to its end, once its
    // reconnects give up; the page must not take it for watched and move on.
    m_playbackError = m_streamError;
}

bool PlayerState::endedEarly() const
{
  if (m_streamError.isEmpty())
    return false;
  // A read error the stream recovered from leaves the file played to its end.
  static const double slackSeconds = 1.0;
  return m_duration <= 0.0 || m_position < m_duration - slackSeconds;
}

void PlayerState::update()
{
  State newState;
  if (!m_inPlayback)
  {
    if (!m_playbackError.isEmpty())
      newState = State::error;
    else if (m_playbackCanceled)
      newState = State::canceled;
    else
      newState = State::finished;
  }
  else if (m_paused)
  {
    newState = State::paused;
  }
  else if (m_playbackActive)
  {
    newState = State::playing;
  }
  else
  {
    newState = State::buffering;
    // libmpv reports a full cache while it still waits; the page should see that as 0 percent.
    if (m_bufferingPercentage == 100)
      m_bufferingPercentage = 0;
  }

  const State oldState = m_state;
  const bool fileStarted = std::exchange(m_fileStarted, false);
  if (newState != oldState || fileStarted)
  {
    m_state = newState;
    switch (newState)
    {
      case State::finished:
        qInfo() << "Entering state: finished";
        Q_EMIT finished();
        Q_EMIT stopped();
        break;
      case State::canceled:
        qInfo() << "Entering state: canceled";
        Q_EMIT canceled();
        Q_EMIT stopped();
        break;
      case State::error:
        qInfo() << QString(QStringLiteral("Entering state: error (") + m_playbackError + QStringLiteral(")"));
        Q_EMIT error(m_playbackError);
        break;
      case State::paused:
        qInfo() << "Entering state: paused";
        Q_EMIT paused();
        break;
      case State::playing:
        qInfo() << "Entering state: playing";
        Q_EMIT playing();
        break;
      case State::buffering:
        qInfo() << "Entering state: buffering";
        m_lastBufferingPercentage = -1;
        break;
    }
    Q_EMIT stateChanged(newState, oldState);
  }

  if (m_state == State::buffering && m_bufferingPercentage != m_lastBufferingPercentage)
    Q_EMIT buffering(float(m_bufferingPercentage));
  m_lastBufferingPercentage = m_bufferingPercentage;

  const bool active = m_state == State::playing && m_windowVisible;
  if (active != m_videoPlaybackActive)
  {
    m_videoPlaybackActive = active;
    Q_EMIT videoPlaybackActive(active);
  }
}
