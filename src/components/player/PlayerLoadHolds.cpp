/*
 * Keeps three separate waits for the player: a held load that goes on by timer or by release, a
 * display restore put off to a later turn of the event loop, and a pause request tied to one
 * playlist entry. Entry 0 stands for no load under way.
 */
#include "components/player/PlayerLoadHolds.h"

#include <QDebug>

PlayerLoadHolds::PlayerLoadHolds(QObject* parent) : QObject(parent)
{
  m_displaySwitchHold.setSingleShot(true);
  connect(&m_displaySwitchHold, &QTimer::timeout, this, &PlayerLoadHolds::release);
  m_restoreDisplayTimer.setSingleShot(true);
  connect(&m_restoreDisplayTimer, &QTimer::timeout, this, &PlayerLoadHolds::restoreDue);
}

int PlayerLoadHolds::holdMilliseconds(double seconds)
{
  static const double maxDelaySeconds = 60;
  // 2.5 gives 2500, -3 gives 0 and 600 gives 60000.
  return int(qBound(0.0, seconds, maxDelaySeconds) * 1000);
}

void PlayerLoadHolds::hold(const std::function<void()>& resume, double seconds)
{
  release();
  const int delay = holdMilliseconds(seconds);
  qInfo() << "waiting" << delay << "msec after rate switch before loading";
  m_heldLoad = resume;
  m_displaySwitchHold.start(delay);
}

void PlayerLoadHolds::release()
{
  m_displaySwitchHold.stop();
  if (!m_heldLoad)
    return;
  // Emptied before the call, so resume may itself call hold or release without running twice or
  // losing a newly held load.
  const std::function<void()> resume = std::move(m_heldLoad);
  m_heldLoad = nullptr;
  qInfo() << "resuming loading";
  resume();
}

void PlayerLoadHolds::fileEnded()
{
  // The zero interval waits for the rest of the batch: by then libmpv may have moved on to the next file.
  if (!m_streamSwitchImminent)
    m_restoreDisplayTimer.start(0);
  m_streamSwitchImminent = false;
}

void PlayerLoadHolds::loadQueued(qint64 entry)
{
  m_loadEntry = entry;
  m_pauseRequest.reset();
}

void PlayerLoadHolds::pauseRequested(bool paused)
{
  if (m_loadEntry != 0)
    m_pauseRequest = paused;
}

std::optional<bool> PlayerLoadHolds::pauseRequestFor(qint64 entry) const
{
  if (entry == 0 || entry != m_loadEntry)
    return std::nullopt;
  return m_pauseRequest;
}

void PlayerLoadHolds::loadDone(qint64 entry)
{
  // A late end of entry 7 must not drop a request made for entry 8.
  if (entry == 0 || entry != m_loadEntry)
    return;
  m_loadEntry = 0;
  m_pauseRequest.reset();
}
