#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

// What an address from the page may grow the program by while libmpv opens it. libmpv reads a playlist,
// an HLS list or an external subtitle or audio file whole while it opens it, and has no limit of its own
// for their length; the player stops an open that goes past the bound.
class PlayerOpenBound : public QObject
{
  Q_OBJECT

public:
  static constexpr qint64 maxGrowthBytes = 256LL * 1024 * 1024;
  // At the speed of a local network libmpv reads some 300 MB a second, so the bound is overshot by a
  // few tens of MB at most.
  static constexpr int checkIntervalMs = 50;

  using Reader = std::function<qint64()>;
  explicit PlayerOpenBound(QObject* parent = nullptr, Reader residentBytes = processResidentBytes);

  // One open under way, by a key of the caller's; the growth counts from the first of those in flight.
  void begin(quint64 open);
  void end(quint64 open);
  bool isOpen(quint64 open) const { return m_open.contains(open); }

  // The resident size of this process, or -1 when it cannot be read.
  static qint64 processResidentBytes();

Q_SIGNALS:
  // Every open in flight, which are forgotten: the bound was passed.
  void exceeded(const QList<quint64>& opens, qint64 growth);

private:
  void check();

  Reader m_residentBytes;
  QTimer m_timer;
  QSet<quint64> m_open;
  qint64 m_baseline = -1;
};
