/*
 * Watches how far the process's resident memory grows while opens are in flight, and reports them
 * all together once it passes the bound. The first begin takes the baseline and starts the polling
 * timer; the last end stops it.
 */
#include "components/player/PlayerOpenBound.h"

#include "platform/windows/WinMemoryApi.h"

PlayerOpenBound::PlayerOpenBound(QObject* parent, Reader residentBytes)
  : QObject(parent), m_residentBytes(std::move(residentBytes))
{
  m_timer.setInterval(checkIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &PlayerOpenBound::check);
}

qint64 PlayerOpenBound::processResidentBytes()
{
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
    return -1;
  return qint64(counters.WorkingSetSize);
}

void PlayerOpenBound::begin(quint64 open)
{
  if (m_open.isEmpty())
  {
    m_baseline = m_residentBytes();
    m_timer.start();
  }
  m_open.insert(open);
}

void PlayerOpenBound::end(quint64 open)
{
  m_open.remove(open);
  if (m_open.isEmpty())
    m_timer.stop();
}

void PlayerOpenBound::check()
{
  const qint64 now = m_residentBytes();
  // A failed reading, -1 on either side, gives no growth to judge.
  if (m_open.isEmpty() || m_baseline < 0 || now < 0)
    return;
  const qint64 growth = now - m_baseline;
  if (growth <= maxGrowthBytes)
    return;
  // Copied and cleared before the signal, so a slot may call begin and get a fresh baseline.
  const QList<quint64> opens = m_open.values();
  m_open.clear();
  m_timer.stop();
  Q_EMIT exceeded(opens, growth);
}
