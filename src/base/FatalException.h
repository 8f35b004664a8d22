#pragma once

#include <QException>
#include <QString>

// Thrown where running on is impossible; only main catches it and shows the fatal-error dialog.
class FatalException : public QException
{
public:
  explicit FatalException(const QString& message) : message(message) {}
  FatalException(const FatalException& other) : QException(other), message(other.message) {}

  QString message;
};
