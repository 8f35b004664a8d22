// The emulation's own thread for button presses: a local socket named by ZEPHYRION_WINEMU_CONTROL, read on
// a thread that is not the program's, so the handlers run there as they run on a system thread on Windows.
// Named at process start, the channel runs for the whole process; named later (by a test), it runs while
// button handlers are registered.
#include "platform/windows/WinMediaApi.h"

#ifndef _WIN32

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/windows/WinEmulation.h"
#include "platform/windows/WinMediaEmulation.h"

namespace
{
// A button's index here is the value passed on to the handlers, so the order must match
// kButtonNames: "Next" is 6 in both.
const char* const kButtons[] = {"Play",   "Pause", "Stop",     "Record",    "FastForward",
                                "Rewind", "Next",  "Previous", "ChannelUp", "ChannelDown"};

// A button by name (any case) or by value; -1 for neither.
int parseButton(const QByteArray& word)
{
  for (int i = 0; i < 10; ++i)
    if (word.compare(kButtons[i], Qt::CaseInsensitive) == 0)
      return i;
  // A word that is no name is read as a decimal number, so "6" and "next" give the same button. A
  // negative number comes back as it is, and answer() rejects it like an unknown word.
  bool ok = false;
  const int value = word.toInt(&ok);
  return ok ? value : -1;
}

QByteArray answer(const QByteArray& line)
{
  // simplified() trims the line and joins runs of white space, so "  press   Next\r" still gives
  // two words. "press" itself must be in lower case, unlike the button's name.
  const QList<QByteArray> words = line.simplified().split(' ');
  if (words.size() != 2 || words[0] != "press")
    return "error expected \"press <button>\"\n";
  const int button = parseButton(words[1]);
  if (button < 0)
    return "error unknown button\n";
  qint32 result = 0;
  // The handlers run inside this call, so the client gets its reply after they have returned. Two
  // handlers, the first returning S_OK, give "ok 2 0"; no handlers give "ok 0 0".
  const int called = WinMediaEmulation::deliverButtonPress(button, &result);
  return "ok " + QByteArray::number(called) + ' ' + QByteArray::number(result) + '\n';
}

class ControlChannel
{
public:
  void start(const QByteArray& path, bool forWholeProcess)
  {
    std::lock_guard lock(m_mutex);
    // Set before the early returns and never cleared, so a handler registered later cannot turn a
    // process-wide channel into one that stop(false) ends.
    m_forWholeProcess = m_forWholeProcess || forWholeProcess;
    if (m_thread.joinable())
      return;
    sockaddr_un address{};
    // The path needs room for its final zero, so one that exactly fills sun_path is refused too.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
      return;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
      return;
    address.sun_family = AF_UNIX;
    // The address was zeroed above, which ends the copied path. The unlink then removes a name
    // left by an earlier run, because bind fails on an existing one.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 4) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
    {
      WinEmulation::journal("ControlChannel", {{"path", QString::fromLocal8Bit(path)},
                                               {"listening", false},
                                               {"error", QString::fromLocal8Bit(std::strerror(errno))}});
      ::close(listener);
      return;
    }
    // Set before the thread starts, since run() reads the listener and the pipe without the lock.
    m_path = path;
    m_listener = listener;
    m_thread = std::thread([this] { run(); });
    // Kept apart from m_thread, which stop() empties before it joins, while a handler may still
    // ask isChannelThread().
    m_threadId = m_thread.get_id();
    WinEmulation::journal("ControlChannel", {{"path", QString::fromLocal8Bit(path)}, {"listening", true}});
  }

  void stop(bool evenForWholeProcess)
  {
    std::thread thread;
    {
      std::lock_guard lock(m_mutex);
      // The last case is a handler that removes itself: the thread cannot join itself.
      if (!m_thread.joinable() || (m_forWholeProcess && !evenForWholeProcess) ||
          std::this_thread::get_id() == m_threadId)
        return;
      const char byte = 0;
      [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
      thread = std::move(m_thread);
    }
    // Joined without the lock, because a handler still running may call isChannelThread(), which
    // needs it.
    thread.join();
    std::lock_guard lock(m_mutex);
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::unlink(m_path.constData());
    m_threadId = {};
  }

  bool isChannelThread()
  {
    std::lock_guard lock(m_mutex);
    return m_threadId != std::thread::id() && std::this_thread::get_id() == m_threadId;
  }

private:
  void run()
  {
    struct Client
    {
      int fd;
      QByteArray pending;
    };
    QList<Client> clients;
    for (;;)
    {
      // Rebuilt on each round with the pipe and the listener first, so client n sits at n + 2.
      QList<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
      for (const Client& client : std::as_const(clients))
        fds.append(pollfd{client.fd, POLLIN, 0});
      if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
        break;
      if (fds[0].revents)
        break;
      if (fds[1].revents & POLLIN)
      {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
          clients.append(Client{fd, QByteArray()});
      }
      // Goes backwards so that removeAt() moves only clients already handled. One accepted just
      // above has no entry in fds and waits for the next round.
      for (qsizetype i = fds.size() - 1; i >= 2; --i)
      {
        if (!fds[i].revents)
          continue;
        Client& client = clients[i - 2];
        char buffer[512];
        const ssize_t got = ::read(client.fd, buffer, sizeof(buffer));
        if (got <= 0)
        {
          ::close(client.fd);
          clients.removeAt(i - 2);
          continue;
        }
        client.pending.append(buffer, got);
        qsizetype end;
        // One read can hold several lines or part of one: "press Play\npre" answers the first and
        // keeps "pre" until more arrives.
        while ((end = client.pending.indexOf('\n')) >= 0)
        {
          const QByteArray reply = answer(client.pending.left(end));
          client.pending.remove(0, end + 1);
          // Without MSG_NOSIGNAL, a client that has hung up would end the process with SIGPIPE.
          [[maybe_unused]] const ssize_t sent = ::send(client.fd, reply.constData(), size_t(reply.size()),
                                                       MSG_NOSIGNAL);
        }
      }
    }
    for (const Client& client : std::as_const(clients))
      ::close(client.fd);
  }

  std::mutex m_mutex;
  std::thread m_thread;
  std::thread::id m_threadId;
  QByteArray m_path;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  bool m_forWholeProcess = false;
};

ControlChannel& channel()
{
  static auto* instance = new ControlChannel; // outlives every static that might still remove a handler
  return *instance;
}

QByteArray controlPath()
{
  return qgetenv("ZEPHYRION_WINEMU_CONTROL");
}

// Named at process start: presses can arrive before (and without) any registered handler.
struct StartWithProcess
{
  StartWithProcess()
  {
    if (!controlPath().isEmpty())
      channel().start(controlPath(), true);
  }
  ~StartWithProcess() { channel().stop(true); }
} g_startWithProcess;
}

void WinMediaEmulation::handlerCountChanged(int count)
{
  // The count covers all windows, so removing one window's last handler keeps the channel while
  // another window has one.
  if (count > 0)
    channel().start(controlPath(), false);
  else
    channel().stop(false);
}

bool WinMediaEmulation::onChannelThread()
{
  return channel().isChannelThread();
}

#endif
