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

  using Accessor = std::function<ComponentBase*()>;

  void initialize();
  // Registers the components in the given order, each fetched only after the one before it is in, then
  // post-initialises the registered ones by name.
  void initialize(const QList<Accessor>& accessors);
  void addComponent(ComponentBase* component);
  void publishOnWebChannel(QWebChannel* channel);

  QQmlPropertyMap& qmlPropertyMap() { return m_qmlPropertyMap; }
  const QMap<QString, ComponentBase*>& componentMap() const { return m_componentMap; }

protected:
  ComponentManager() = default;

private:
  QMap<QString, ComponentBase*> m_componentMap;
  QQmlPropertyMap m_qmlPropertyMap;
};
