#pragma once

#include <QMessageBox>

// The fatal-error dialog: the only window of a start that failed.
class ErrorMessage : public QMessageBox
{
  Q_OBJECT

public:
  ErrorMessage(const QString& message, bool showReset);

private:
  void onButtonClicked(QAbstractButton* button);

  QAbstractButton* m_abortButton = nullptr;
  QAbstractButton* m_helpButton = nullptr;
  QAbstractButton* m_resetButton = nullptr;
};
