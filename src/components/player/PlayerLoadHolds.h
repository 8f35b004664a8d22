#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// What keeps a file from going on, and the display restore after one ends: a file held while the display
// settles after a switch to its frame rate, and the restore asked for once libmpv's event batch is done.
class PlayerLoadHolds : public QObject
{
  Q_OBJECT

public:
  explicit PlayerLoadHolds(QObject* parent = nullptr);

  // The page's wait after a switch, in milliseconds. The setting is the page's to write: a negative
  // wait never ends and a huge one overflows the timer, either of which would hold every later file.
  static int holdMilliseconds(double seconds);

  // Holds resume for the wait; only one file is ever held, so one still waiting goes on first.
  void hold(const std::function<void()>& resume, double seconds);
  // Lets the held file go on now (stop and a new load do not wait for it); nothing when none is held.
  void release();
  bool holding() const { return bool(m_heldLoad); }

  // The next end of file leaves the display mode alone.
  void expectStreamSwitch() { m_streamSwitchImminent = true; }
  // Asks for restoreDue once the current batch is done, unless a stream switch was announced.
  void fileEnded();
  // A switch for the next file: a restore still pending would undo it.
  void cancelRestore() { m_restoreDisplayTimer.stop(); }

Q_SIGNALS:
  void restoreDue();

private:
  QTimer m_displaySwitchHold;
  std::function<void()> m_heldLoad;
  QTimer m_restoreDisplayTimer;
  bool m_streamSwitchImminent = false;
};
