#pragma once

#include <QString>

class QQuickItem;
class QQuickWindow;
struct QMetaObject;

namespace QuickItems
{
// The window's descendant item of that object name and type, or null. Items declared in a QML
// window are its QObject children; a view's root item hangs only in the item tree: both count.
QQuickItem* findNamed(QQuickWindow* window, const QString& name, const QMetaObject& type);

template <class T>
T* findNamed(QQuickWindow* window, const QString& name)
{
  return static_cast<T*>(findNamed(window, name, T::staticMetaObject));
}
}
