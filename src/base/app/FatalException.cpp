#include "base/app/FatalException.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace
{
std::exception_ptr g_pending;
}

void FatalException::runInEventLoop(const std::function<void()>& work)
{
  QCoreApplication* app = QCoreApplication::instance();
  const bool inLoop = app && QThread::currentThread() == app->thread() && app->thread()->loopLevel() > 0;
  if (!inLoop)
  {
    work();
    return;
  }
  try
  {
    work();
  }
  catch (const FatalException&)
  {
    if (!g_pending)
      g_pending = std::current_exception();
    QCoreApplication::exit(1);
  }
}

void FatalException::rethrowPending()
{
  if (g_pending)
    std::rethrow_exception(std::exchange(g_pending, nullptr));
}
