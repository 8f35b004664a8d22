#include "shell/TerminationSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
namespace
{
const int kSignals[] = {SIGTERM, SIGINT};

// Written before the handler is installed and closed after it is removed.
int g_pipe[2] = {-1, -1};

void onSignal(int number)
{
  // Only async-signal-safe calls here.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void setDisposition(void (*handler)(int))
{
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A slow system call interrupted by the signal goes on.
  action.sa_flags = SA_RESTART;
  for (int number : kSignals)
    ::sigaction(number, &action, nullptr);
}

bool openPipe()
{
  if (::pipe(g_pipe) != 0)
    return false;
  for (int fd : g_pipe)
  {
    // Programs we start (a restart, the user's scripts) must not inherit it; a full pipe must not block
    // the handler.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

void closePipe()
{
  for (int& fd : g_pipe)
  {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
}
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
  // One object at a time owns the signals.
  if (g_pipe[0] >= 0)
    return;
  if (!openPipe())
  {
    qWarning() << "Termination signals are not handled:" << std::strerror(errno);
    return;
  }
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::takeSignal);
  setDisposition(onSignal);
}

TerminationSignals::~TerminationSignals()
{
  if (!m_notifier)
    return;
  setDisposition(SIG_DFL);
  delete m_notifier;
  closePipe();
}

void TerminationSignals::takeSignal()
{
  unsigned char byte = 0;
  if (::read(g_pipe[0], &byte, 1) != 1)
    return;
  m_notifier->setEnabled(false);
  setDisposition(SIG_DFL);
  qInfo().noquote() << "Quitting on signal" << (byte == SIGTERM ? "SIGTERM" : byte == SIGINT ? "SIGINT" : "?");
  QCoreApplication::quit();
}
#else
// Windows ends a GUI program through its windows, which quit the usual way.
TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::takeSignal()
{
}
#endif
