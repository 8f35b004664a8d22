#pragma once

#include <QException>
#include <QString>
#include <functional>

// Thrown where running on is impossible; only main catches it and shows the fatal-error dialog.
class FatalException : public QException
{
public:
  explicit FatalException(const QString& message) : message(message) {}
  FatalException(const FatalException& other) : QException(other), message(other.message) {}

  // Qt's event loop cannot be unwound by an exception. Work that may throw while the loop runs goes
  // through here: its FatalException ends the loop and is thrown again by rethrowPending, which main
  // calls once the loop has returned and the window is gone. Outside a running loop the work simply runs.
  static void runInEventLoop(const std::function<void()>& work);
  static void rethrowPending();

  QString message;
};
