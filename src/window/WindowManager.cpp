#include "window/WindowManager.h"

#include <QQuickWindow>

WindowManager* WindowManager::instance()
{
  static WindowManager component;
  return &component;
}

void WindowManager::attachMainWindow(QQuickWindow* window)
{
  m_window = window;
}

void WindowManager::raiseWindow()
{
  if (!m_window)
    return;
  m_window->show();
  m_window->raise();
  m_window->requestActivate();
}
