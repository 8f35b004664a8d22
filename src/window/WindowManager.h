#pragma once

#include "components/ComponentBase.h"

class QQuickWindow;

class WindowManager : public ComponentBase
{
  Q_OBJECT

public:
  static WindowManager* instance();

  bool initialize() override { return true; }
  const char* name() override { return "window"; }
  bool exportToWebChannel() override { return true; }

  void attachMainWindow(QQuickWindow* window);
  QQuickWindow* window() const { return m_window; }

public Q_SLOTS:
  void raiseWindow();

protected:
  WindowManager() = default;

private:
  QQuickWindow* m_window = nullptr;
};
