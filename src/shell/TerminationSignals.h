#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a logout, a service manager) and SIGINT (Ctrl+C in a terminal) end the program through the
// same quit as the window's, so that what is saved at quit is saved. The signal handler only writes the
// signal's number to a pipe; the event loop reads it and quits. A second signal, once the first was
// taken, ends the process the default way, should the quit itself hang.
class TerminationSignals : public QObject
{
  Q_OBJECT

public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

private:
  void takeSignal();

  QSocketNotifier* m_notifier = nullptr;
};
