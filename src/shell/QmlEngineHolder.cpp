/*
 * Keeps a single QML engine in a file-wide pointer, created on first use, and gives access to its
 * root context and main window. Context properties go through engine(), so setting or reading one
 * can create it.
 */
#include "shell/QmlEngineHolder.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

namespace
{
QQmlApplicationEngine* g_engine = nullptr;
}

QQmlApplicationEngine* QmlEngineHolder::engine()
{
  if (!g_engine)
    g_engine = new QQmlApplicationEngine();
  return g_engine;
}

void QmlEngineHolder::destroyEngine()
{
  delete g_engine;
  // Cleared so that mainWindow() returns null afterwards instead of using a deleted engine.
  g_engine = nullptr;
}

QQuickWindow* QmlEngineHolder::mainWindow()
{
  if (!g_engine || g_engine->rootObjects().isEmpty())
    return nullptr;
  // Null also when the first root object is not a QQuickWindow.
  return qobject_cast<QQuickWindow*>(g_engine->rootObjects().first());
}

void QmlEngineHolder::setContextProperty(const QString& name, QObject* object)
{
  engine()->rootContext()->setContextProperty(name, object);
}

void QmlEngineHolder::setContextProperty(const QString& name, const QVariant& value)
{
  engine()->rootContext()->setContextProperty(name, value);
}

QVariant QmlEngineHolder::contextProperty(const QString& name)
{
  return engine()->rootContext()->contextProperty(name);
}
