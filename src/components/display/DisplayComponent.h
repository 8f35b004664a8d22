#pragma once

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "base/components/ComponentBase.h"

class DisplayManager;

// The "display" component: keeps the display model current, switches the window's display to the mode
// that best fits a video's frame rate and goes back to the mode active before the first switch.
class DisplayComponent : public ComponentBase
{
  Q_OBJECT

public:
  static DisplayComponent* instance();

  bool initialize() override;
  const char* name() override { return "display"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override;

  void setHostWindow(QWindow* window) { m_hostWindow = window; }

  // True when the display was switched.
  bool switchForFrameRate(float frameRate);
  // Hz of the window's display's current mode; 0 when it cannot be found.
  double refreshRateNow() const;
  QString debugInformation();

  DisplayManager* displayManager() const { return m_manager; }

signals:
  void refreshRateChanged();

public slots:
  void monitorChange();
  bool initializeDisplayManager();
  bool restorePreviousVideoMode();

public:
  Q_INVOKABLE void switchCommand(QString command);

protected:
  DisplayComponent() = default;

private:
  int windowDisplay(bool silent) const;
  QString displayName(int display) const;
  QString modeName(int display, int mode) const;

  DisplayManager* m_manager = nullptr;
  int m_lastVideoMode = -1;
  int m_lastDisplay = -1;
  // Never started: its single-shot property marks a pending re-scan.
  QTimer m_rescanTimer;
  QPointer<QWindow> m_hostWindow;
};
