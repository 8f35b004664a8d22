#pragma once

#include <QObject>

class QWindow;

// Turns the browser engine's frameless stay-on-top windows (list pop-ups and the like) into focusable
// pop-ups owned by the main window. Never consumes an event.
class PopupFixer : public QObject
{
public:
  explicit PopupFixer(QWindow* mainWindow) : mainWindow(mainWindow) {}

  bool eventFilter(QObject* watched, QEvent* event) override;

  QWindow* mainWindow;
};
