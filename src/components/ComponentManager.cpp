#include "components/ComponentManager.h"

#include <QDebug>
#include <QWebChannel>

#include "components/ComponentBase.h"
#include "display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "player/PlayerComponent.h"
#include "power/PowerComponent.h"
#include "settings/SettingsComponent.h"
#include "system/SystemComponent.h"
#include "taskbar/TaskbarComponent.h"
#include "window/WindowManager.h"

ComponentManager* ComponentManager::instance()
{
  static ComponentManager manager;
  return &manager;
}

void ComponentManager::initialize()
{
  // Fetch each component only after the previous one is registered: construction and initialisation
  // happen in this fixed order, since later components read what earlier ones set up.
  addComponent(SettingsComponent::instance());
  addComponent(InputComponent::instance());
  addComponent(SystemComponent::instance());
  addComponent(DisplayComponent::instance());
  addComponent(PlayerComponent::instance());
  addComponent(PowerComponent::instance());
  addComponent(TaskbarComponent::instance());
  addComponent(WindowManager::instance());

  for (ComponentBase* component : std::as_const(m_componentMap))
    component->postInitialize();
}

void ComponentManager::addComponent(ComponentBase* component)
{
  const QString name = QString::fromUtf8(component->name());
  if (m_componentMap.contains(name))
  {
    qCritical() << "Component" << qPrintable(name) << "already registered!";
    return;
  }

  if (component->initialize())
  {
    qInfo() << "Component:" << qPrintable(name) << "inited";
    m_componentMap.insert(name, component);
    m_qmlPropertyMap.insert(name, QVariant::fromValue(component));
  }
  else
  {
    qCritical() << "Failed to init component:" << qPrintable(name);
  }
}

void ComponentManager::publishOnWebChannel(QWebChannel* channel)
{
  for (auto it = m_componentMap.cbegin(); it != m_componentMap.cend(); ++it)
  {
    if (!it.value()->exportToWebChannel())
      continue;
    qDebug() << "Adding component:" << qPrintable(it.key()) << "to webchannel";
    channel->registerObject(it.key(), it.value());
  }
}
