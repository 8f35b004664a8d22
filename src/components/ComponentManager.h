#pragma once

#include <QMap>
#include <QObject>
#include <QQmlPropertyMap>
#include <functional>

class ComponentBase;
class QWebChannel;

class ComponentManager : public QObject
{
  Q_OBJECT

public:
  static ComponentManager* instance();

  void initialize();
  void addComponent(ComponentBase* component);
  void publishOnWebChannel(QWebChannel* channel);

  QQmlPropertyMap& qmlPropertyMap() { return m_qmlPropertyMap; }
  const QMap<QString, ComponentBase*>& componentMap() const { return m_componentMap; }

private:
  ComponentManager() = default;

  QMap<QString, ComponentBase*> m_componentMap;
  QQmlPropertyMap m_qmlPropertyMap;
};
