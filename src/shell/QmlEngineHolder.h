#pragma once

#include <QString>
#include <QVariant>

class QObject;
class QQmlApplicationEngine;
class QQuickWindow;

// The process's one QML engine, which hosts the main window.
namespace QmlEngineHolder
{
QQmlApplicationEngine* engine();
void destroyEngine();
QQuickWindow* mainWindow();
void setContextProperty(const QString& name, QObject* object);
void setContextProperty(const QString& name, const QVariant& value);
QVariant contextProperty(const QString& name);
}
