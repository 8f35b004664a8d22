#include "components/window/WindowManager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include "base/common/QuickItems.h"
#include "components/display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "settings/SettingsComponent.h"
#include "settings/SettingsSection.h"
#include "components/system/SystemComponent.h"
#include "components/taskbar/TaskbarComponent.h"
#include "components/window/WindowGeometry.h"

namespace
{
QVariant mainValue(const char* key)
{
  return SettingsComponent::instance()->value(QStringLiteral("main"), QString::fromLatin1(key));
}
}

WindowManager* WindowManager::instance()
{
  static WindowManager component;
  return &component;
}

void WindowManager::attachMainWindow(QQuickWindow* window)
{
  m_window = window;
  if (!m_window)
  {
    qCritical() << "WindowManager: Failed to get main window";
    return;
  }

  PlayerComponent::instance()->attachMainWindow(window);
  DisplayComponent::instance()->setHostWindow(window);
  TaskbarComponent::instance()->attachMainWindow(window);

  InputComponent::instance()->addHostCommand(QStringLiteral("fullscreen"), this, "toggleFullscreen");

  m_geometry = new WindowGeometry(this);
  if (m_geometry->loadGeometry(m_window))
    m_previousVisibility = QWindow::Maximized;

  if (SettingsSection* main = SettingsComponent::instance()->findSection(QStringLiteral("main")))
    connect(main, &SettingsSection::valuesUpdated, this, &WindowManager::updateMainSectionSettings);

  QVariantMap values;
  for (const char* key : {"fullscreen", "alwaysOnTop", "webMode", "forceFSScreen", "forceAlwaysFS", "startupurl"})
    values.insert(QString::fromLatin1(key), mainValue(key));
  updateMainSectionSettings(values);

  connectScreens();

  // Taken once the settings have been applied, so a window that starts full screen is known as such.
  m_wasFullScreen = isFullScreen();
  connect(m_window, &QWindow::visibilityChanged, this, &WindowManager::onVisibilityChanged);
  m_geometry->watchWindow([this] { return m_currentScreen; });

  m_webView = QuickItems::findNamed<QQuickItem>(window, QStringLiteral("web"));
  if (m_webView)
  {
    const QMetaProperty zoom = m_webView->metaObject()->property(
      m_webView->metaObject()->indexOfProperty("zoomFactor"));
    if (zoom.hasNotifySignal())
      connect(m_webView, zoom.notifySignal(), this,
              metaObject()->method(metaObject()->indexOfSlot("onZoomFactorChanged()")));
    runZoomGuard();
  }

  m_debugTimer = new QTimer(this);
  m_debugTimer->setInterval(1000);
  m_debugText = SystemComponent::instance()->debugInformation();
  connect(m_debugTimer, &QTimer::timeout, this, &WindowManager::updateDebugInfo);

  // Runs once on the thread that synchronises the scene, where the OpenGL context is current.
  connect(window, &QQuickWindow::beforeSynchronizing, this, &WindowManager::updateOpenGLInfo,
          static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));

  const QMetaObject* meta = m_window->metaObject();
  const int index = meta->indexOfProperty("showDebugLayer");
  if (index >= 0 && meta->property(index).hasNotifySignal())
  {
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onShowDebugLayerChanged()"));
    connect(m_window, meta->property(index).notifySignal(), this, slot);
  }
}

void WindowManager::toggleFullscreen()
{
  setFullScreen(!isFullScreen());
}

void WindowManager::setFullScreen(bool enable)
{
  if (!m_window)
    return;

  if (enable)
  {
    m_window->showFullScreen();
    applyForcedScreen();
    return;
  }

  qDebug() << "setFullScreen(false): m_previousVisibility=" << m_previousVisibility
           << "(Maximized=" << QWindow::Maximized << ")";
  if (m_previousVisibility == QWindow::Maximized)
  {
    qDebug() << "setFullScreen(false): show + showMaximized";
    m_window->show();
    m_window->showMaximized();
  }
  else
  {
    qDebug() << "setFullScreen(false): restoring to windowed";
    m_window->showNormal();
  }
}

bool WindowManager::isFullScreen()
{
  return m_window && m_window->visibility() == QWindow::FullScreen;
}

void WindowManager::setAlwaysOnTop(bool enable)
{
  if (!m_window)
    return;
  m_window->setFlag(Qt::WindowStaysOnTopHint, enable);
}

bool WindowManager::isAlwaysOnTop()
{
  return m_window && m_window->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void WindowManager::toggleAlwaysOnTop()
{
  setAlwaysOnTop(!isAlwaysOnTop());
}

bool WindowManager::isWayland()
{
  return QGuiApplication::platformName() == QLatin1String("wayland");
}

void WindowManager::setCursorVisibility(bool visible)
{
  if (visible == m_cursorVisible)
    return;
  m_cursorVisible = visible;
  if (visible)
    QGuiApplication::restoreOverrideCursor();
  else
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void WindowManager::raiseWindow()
{
  if (!m_window)
    return;
  const Qt::WindowStates states = m_window->windowStates();
  if (states & Qt::WindowMinimized)
    m_window->setWindowStates(states & ~Qt::WindowMinimized);
  m_window->show();
  m_window->raise();
  m_window->requestActivate();
}

void WindowManager::applyForcedScreen()
{
  const QString name = mainValue("forceFSScreen").toString();
  if (name.isEmpty() || !isFullScreen())
    return;

  for (QScreen* screen : QGuiApplication::screens())
  {
    if (screen->name() == name)
    {
      qDebug() << "Forcing fullscreen to screen:" << name;
      m_window->setScreen(screen);
      m_window->setVisibility(QWindow::FullScreen);
      return;
    }
  }
  qDebug() << "Forced screen not found:" << name;
}

void WindowManager::onVisibilityChanged(QWindow::Visibility visibility)
{
  qDebug() << "onVisibilityChanged: visibility=" << visibility << "m_previousVisibility=" << m_previousVisibility;

  if (visibility != QWindow::FullScreen && mainValue("forceAlwaysFS").toBool())
  {
    setFullScreen(true);
    return;
  }

  if (visibility != QWindow::FullScreen && visibility != QWindow::Hidden)
  {
    qDebug() << "onVisibilityChanged: updating m_previousVisibility from" << m_previousVisibility << "to" << visibility;
    m_previousVisibility = visibility;
  }
  else
  {
    qDebug() << "onVisibilityChanged: NOT updating m_previousVisibility (visibility is FS or Hidden)";
  }

  const bool fullScreen = visibility == QWindow::FullScreen;
  if (fullScreen != m_wasFullScreen)
  {
    m_wasFullScreen = fullScreen;
    // The window's state, not the user's choice: the page's copy follows through the change signals, the
    // settings file keeps what was stored (the command-line words, the settings screen), so the next start
    // is not full screen because of an F11 in this one.
    if (SettingsSection* main = SettingsComponent::instance()->findSection(QStringLiteral("main")))
      main->setValueInMemory(QStringLiteral("fullscreen"), fullScreen);
    emit fullScreenSwitched();
  }

  updateWindowState(false);
}

QScreen* WindowManager::screenForWindow() const
{
  if (!m_window)
    return QGuiApplication::primaryScreen();

  const QRect geometry = m_window->geometry();
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens())
  {
    const QRect overlap = screen->geometry().intersected(geometry);
    const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (area > bestArea)
    {
      bestArea = area;
      best = screen;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

void WindowManager::updateCurrentScreen()
{
  QScreen* screen = screenForWindow();
  if (screen && screen->name() != m_currentScreen)
  {
    qDebug() << "Current screen changed:" << m_currentScreen << "->" << screen->name();
    m_currentScreen = screen->name();
  }
}

void WindowManager::connectScreen(QScreen* screen)
{
  connect(screen, &QScreen::geometryChanged, this, &WindowManager::onScreenGeometryChanged, Qt::UniqueConnection);
  connect(screen, &QScreen::logicalDotsPerInchChanged, this, &WindowManager::onScreenDpiChanged, Qt::UniqueConnection);
}

void WindowManager::connectScreens()
{
  for (QScreen* screen : QGuiApplication::screens())
    connectScreen(screen);
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  connect(app, &QGuiApplication::screenAdded, this, &WindowManager::onScreenAdded, Qt::UniqueConnection);
  connect(app, &QGuiApplication::screenRemoved, this, &WindowManager::onScreenRemoved, Qt::UniqueConnection);
  updateCurrentScreen();
}

void WindowManager::onScreenAdded(QScreen* screen)
{
  qDebug() << "Screen added:" << (screen ? screen->name() : QString());
  if (screen)
    connectScreen(screen);
  connectScreens();
}

void WindowManager::onScreenRemoved(QScreen* screen)
{
  const QString name = screen ? screen->name() : QStringLiteral("unknown");
  qDebug() << "Screen removed:" << name;
  // Recompute from the remaining screens first, so the check below sees where the window was last known.
  connectScreens();
  if (m_window && m_currentScreen == name)
  {
    qDebug() << "Window was on removed screen, moving to primary";
    m_window->setScreen(QGuiApplication::primaryScreen());
  }
}

void WindowManager::onScreenGeometryChanged(const QRect&)
{
  qDebug() << "Screen geometry changed";
  connectScreens();
  updateWindowState(true);
}

void WindowManager::onScreenDpiChanged(double)
{
  qDebug() << "Screen DPI changed";
  connectScreens();
  updateWindowState(true);
}

void WindowManager::updateMainSectionSettings(const QVariantMap& values)
{
  if (!m_window)
    return;

  if (values.contains(QStringLiteral("fullscreen")))
  {
    const bool enable = values.value(QStringLiteral("fullscreen")).toBool();
    if (enable != isFullScreen())
      setFullScreen(enable);
  }
  if (values.contains(QStringLiteral("alwaysOnTop")))
  {
    const bool enable = values.value(QStringLiteral("alwaysOnTop")).toBool();
    if (enable != isAlwaysOnTop())
      setAlwaysOnTop(enable);
  }
  if (values.contains(QStringLiteral("webMode")))
  {
    const bool desktop = values.value(QStringLiteral("webMode")).toString() == QLatin1String("desktop");
    m_window->setProperty("webDesktopMode", desktop);
  }
  if (values.contains(QStringLiteral("forceFSScreen")) && isFullScreen())
    applyForcedScreen();
  if (values.contains(QStringLiteral("forceAlwaysFS")) && values.value(QStringLiteral("forceAlwaysFS")).toBool() &&
      !isFullScreen())
    setFullScreen(true);
  if (values.contains(QStringLiteral("startupurl")))
  {
    const QString url = values.value(QStringLiteral("startupurl")).toString();
    if (!url.isEmpty())
      m_window->setProperty("webUrl", url);
  }
  if (values.contains(QStringLiteral("allowBrowserZoom")))
    runZoomGuard();
}

void WindowManager::updateWindowState(bool saveGeo)
{
  updateCurrentScreen();
  if (saveGeo && m_geometry)
    m_geometry->saveGeometry();
}

void WindowManager::onZoomFactorChanged()
{
  runZoomGuard();
}

void WindowManager::runZoomGuard()
{
  if (!m_webView || m_zoomGuardActive)
    return;
  if (mainValue("allowBrowserZoom").toBool())
    return;
  if (m_webView->property("zoomFactor").toDouble() != 1.0)
  {
    m_zoomGuardActive = true;
    m_webView->setProperty("zoomFactor", 1.0);
    m_zoomGuardActive = false;
  }
}

void WindowManager::onShowDebugLayerChanged()
{
  if (!m_window || !m_debugTimer)
    return;
  if (m_window->property("showDebugLayer").toBool())
  {
    m_debugTimer->start();
    updateDebugInfo();
  }
  else
  {
    m_debugTimer->stop();
  }
}

void WindowManager::updateDebugInfo()
{
  if (!m_window)
    return;

  QString windowing;
  {
    QDebug stream(&windowing);
    stream << "Qt windowing info:\n";
    stream << "  FS: " << m_window->visibility() << "\n";
    stream << "  Geo: " << m_window->geometry() << "\n";
    for (QScreen* screen : QGuiApplication::screens())
      stream << "  Screen" << screen->name() << screen->geometry() << "\n";
    stream << "\n";
  }

  m_window->setProperty("debugInfo",
                        m_debugText + DisplayComponent::instance()->debugInformation() + m_openGLInfo + windowing);
  m_window->setProperty("videoInfo", PlayerComponent::instance()->videoInformation());
}

void WindowManager::updateOpenGLInfo()
{
  m_openGLInfo.clear();
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context || !context->isValid())
    return;

  QOpenGLFunctions* functions = context->functions();
  m_openGLInfo = QStringLiteral("\nOpenGL:\n");
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION})
  {
    const auto* text = reinterpret_cast<const char*>(functions->glGetString(name));
    if (text)
      m_openGLInfo += QStringLiteral("  ") + QString::fromUtf8(text) + QLatin1Char('\n');
  }
  m_openGLInfo += QLatin1Char('\n');
}
