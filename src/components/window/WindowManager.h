#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QVariantMap>
#include <QWindow>

#include "base/components/ComponentBase.h"

class QScreen;
class QTimer;
class WindowGeometry;

// The window component: owns the main window once start-up has created it, applies the window settings,
// keeps the full-screen setting in step with the window, follows the screens and feeds the debug overlay.
class WindowManager : public ComponentBase
{
  Q_OBJECT

public:
  static WindowManager* instance();

  bool initialize() override { return true; }
  const char* name() override { return "window"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override {}

  void attachMainWindow(QQuickWindow* window);
  QQuickWindow* window() const { return static_cast<QQuickWindow*>(m_window.data()); }
  QString currentScreenName() const { return m_currentScreen; }

  Q_INVOKABLE void setFullScreen(bool enable);
  Q_INVOKABLE bool isFullScreen();
  Q_INVOKABLE void setAlwaysOnTop(bool enable);
  Q_INVOKABLE bool isAlwaysOnTop();
  Q_INVOKABLE void toggleAlwaysOnTop();
  Q_INVOKABLE bool isWayland();
  Q_INVOKABLE void setCursorVisibility(bool visible);
  Q_INVOKABLE void raiseWindow();

  // The screen the window overlaps most; the primary screen when it overlaps none.
  QScreen* screenForWindow() const;

Q_SIGNALS:
  void fullScreenSwitched();

public Q_SLOTS:
  void toggleFullscreen();

private Q_SLOTS:
  void onVisibilityChanged(QWindow::Visibility visibility);
  void onScreenAdded(QScreen* screen);
  void onScreenRemoved(QScreen* screen);
  void onScreenGeometryChanged(const QRect& geometry);
  void onScreenDpiChanged(double dpi);
  void updateMainSectionSettings(const QVariantMap& values);
  void updateWindowState(bool saveGeo = true);
  void onZoomFactorChanged();
  void updateDebugInfo();
  void onShowDebugLayerChanged();
  void updateOpenGLInfo();

protected:
  WindowManager() = default;

private:
  void applyForcedScreen();
  void updateCurrentScreen();
  void connectScreens();
  void connectScreen(QScreen* screen);
  void runZoomGuard();

  // Held as the QWindow it still is while ~QWindow reports it hidden, when it is no QQuickWindow any more.
  QPointer<QWindow> m_window;
  QPointer<QQuickItem> m_webView;
  bool m_zoomGuardActive = false;
  QString m_currentScreen;
  bool m_cursorVisible = true;
  QWindow::Visibility m_previousVisibility = QWindow::Windowed;
  // Tells entering and leaving full screen apart from other visibility changes.
  bool m_wasFullScreen = false;
  QString m_debugText;
  QString m_openGLInfo;
  QTimer* m_debugTimer = nullptr;
  WindowGeometry* m_geometry = nullptr;
};
