#include "shell/RootObjectHandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQuickWindow>
#include <QWebChannel>

#include "components/ComponentManager.h"
#include "input/EventFilter.h"
#include "base/localsocket/UniqueApplication.h"
#include "base/app/FatalException.h"
#include "shell/PopupFixer.h"
#include "shell/QmlEngineHolder.h"
#include "components/window/WindowManager.h"

void markFirstFrameShown(QQuickWindow* window)
{
  // The frame is swapped on the render thread; the property is set on the GUI thread, once.
  QObject::connect(
    window, &QQuickWindow::frameSwapped, window, [window] { window->setProperty("firstFrameShown", true); },
    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void onRootObjectCreated(QObject* object, const QUrl&, UniqueApplication* uniqueApp)
{
  if (!object)
    throw FatalException(QObject::tr("Failed to parse application engine script."));

  QQuickWindow* window = QmlEngineHolder::mainWindow();
  if (!window)
    throw FatalException(QObject::tr("Failed to parse application engine script."));
  window->setFlags(window->flags() | Qt::WindowFullscreenButtonHint);

  window->installEventFilter(new EventFilter(window));
  markFirstFrameShown(window);

  // Lives until the process ends: it watches every object's events.
  QCoreApplication::instance()->installEventFilter(new PopupFixer(window));

  auto* channel = qobject_cast<QWebChannel*>(window->property("webChannel").value<QObject*>());
  if (channel)
    ComponentManager::instance()->publishOnWebChannel(channel);
  else
    qCritical() << "Main window has no web channel";

  WindowManager::instance()->attachMainWindow(window);

  if (uniqueApp)
    QObject::connect(
      uniqueApp, &UniqueApplication::otherApplicationStarted, uniqueApp,
      [] { WindowManager::instance()->raiseWindow(); }, Qt::DirectConnection);
}
