#pragma once

#include <QPointer>
#include <QQuickWindow>

#include "base/components/ComponentBase.h"

// The component "taskbar": the system's media transport controls for the main window. The page has
// nothing to call on it; it follows the player and sends the controls' buttons to the page as input.
class TaskbarComponent : public ComponentBase
{
  Q_OBJECT

public:
  static TaskbarComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "taskbar"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override {}

  virtual void attachMainWindow(QQuickWindow* window) { mainWindow = window; }

protected:
  TaskbarComponent() = default;

  QPointer<QQuickWindow> mainWindow;
};
