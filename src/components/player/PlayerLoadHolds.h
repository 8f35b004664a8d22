#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

// What keeps a file from going on, and the display restore after one ends: a file held while the display
// settles after a switch to its frame rate, the page's pause or play given while a file loads, and the
// restore asked for once libmpv's event batch is done.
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

  // libmpv applies a file's own "pause=" when it starts the file, over whatever was set before (and ends
  // the previous file by putting its value back), so a pause or play the page gives while a load is on
  // its way is kept here and set again at the file's load hook: the last request wins whenever it came.
  // entry is libmpv's playlist entry id of the file a load queued; it forgets any earlier request.
  void loadQueued(qint64 entry);
  // Kept only while the file of the last load has not passed its hooks.
  void pauseRequested(bool paused);
  // The request to set again at a hook of this entry; none for any other entry.
  std::optional<bool> pauseRequestFor(qint64 entry) const;
  // The entry passed its hooks or ended: from now on libmpv keeps what is set.
  void loadDone(qint64 entry);

Q_SIGNALS:
  void restoreDue();

private:
  QTimer m_displaySwitchHold;
  std::function<void()> m_heldLoad;
  QTimer m_restoreDisplayTimer;
  bool m_streamSwitchImminent = false;
  qint64 m_loadEntry = 0;
  std::optional<bool> m_pauseRequest;
};
