#pragma once

#include <QObject>
#include <QString>

class QKeyEvent;

// Installed on the main window: turns keys into keyboard input, drops media keys, and applies the
// desktop-mode and TV-mode rules for the mouse, the wheel and the zoom keys.
class EventFilter : public QObject
{
  Q_OBJECT

public:
  explicit EventFilter(QObject* parent = nullptr);

  bool eventFilter(QObject* watched, QEvent* event) override;

  static QString keyText(QKeyEvent* event);

private:
  bool desktopMode() const;
  bool filterDesktop(QObject* watched, QEvent* event);
  bool filterTv(QObject* watched, QEvent* event);
  void navigate(bool back);

  bool forwardKey = false;
};
