#include "base/common/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace
{
bool matches(QObject* object, const QString& name, const QMetaObject& type)
{
  return object->objectName() == name && type.cast(object);
}

QQuickItem* findInObjects(QObject* root, const QString& name, const QMetaObject& type)
{
  for (QObject* object : root->findChildren<QObject*>(name))
  {
    if (matches(object, name, type))
      if (auto* item = qobject_cast<QQuickItem*>(object))
        return item;
  }
  return nullptr;
}

QQuickItem* findInItems(QQuickItem* item, const QString& name, const QMetaObject& type)
{
  if (!item)
    return nullptr;
  if (matches(item, name, type))
    return item;
  for (QQuickItem* child : item->childItems())
  {
    if (QQuickItem* found = findInItems(child, name, type))
      return found;
  }
  return nullptr;
}
}

QQuickItem* QuickItems::findNamed(QQuickWindow* window, const QString& name, const QMetaObject& type)
{
  if (!window)
    return nullptr;
  if (QQuickItem* found = findInObjects(window, name, type))
    return found;
  QQuickItem* content = window->contentItem();
  if (!content)
    return nullptr;
  if (QQuickItem* found = findInObjects(content, name, type))
    return found;
  return findInItems(content, name, type);
}
