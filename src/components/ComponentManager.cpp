/*
 * Brings the program's components up in a fixed order and makes them reachable by name. Each one
 * is fetched and initialised before the next is fetched; after that a second pass post-initialises
 * those that succeeded. The resulting map feeds the QML property map's counterpart for the web
 * page, publishOnWebChannel, which therefore has to be called after initialize.
 */
#include "components/ComponentManager.h"

#include <QDebug>
#include <QWebChannel>

#include "base/components/ComponentBase.h"
#include "components/display/DisplayComponent.h"
#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "components/power/PowerComponent.h"
#include "settings/SettingsComponent.h"
#include "components/system/SystemComponent.h"
#include "components/taskbar/TaskbarComponent.h"
#include "components/window/WindowManager.h"

ComponentManager* ComponentManager::instance()
{
  static ComponentManager manager;
  return &manager;
}

void ComponentManager::initialize()
{
  // The settings component registers its host commands in its postInitialize, but lies below input.
  SettingsComponent::instance()->setHostCommandRegistrar(
    [](const QString& command, QObject* receiver, const char* slot) {
      InputComponent::instance()->addHostCommand(command, receiver, slot);
    });
  SettingsComponent::instance()->setPageCommandQuery([] { return InputComponent::instance()->runningPageActions(); });
  // Later components read what earlier ones set up, so construction and initialisation follow this order.
  initialize({
    [] { return static_cast<ComponentBase*>(SettingsComponent::instance()); },
    [] { return static_cast<ComponentBase*>(InputComponent::instance()); },
    [] { return static_cast<ComponentBase*>(SystemComponent::instance()); },
    [] { return static_cast<ComponentBase*>(DisplayComponent::instance()); },
    [] { return static_cast<ComponentBase*>(PlayerComponent::instance()); },
    [] { return static_cast<ComponentBase*>(PowerComponent::instance()); },
    [] { return static_cast<ComponentBase*>(TaskbarComponent::instance()); },
    [] { return static_cast<ComponentBase*>(WindowManager::instance()); },
  });
}

void ComponentManager::initialize(const QList<Accessor>& accessors)
{
  for (const Accessor& accessor : accessors)
    addComponent(accessor());

  // A separate pass, because a postInitialize may use other components: the display component adds
  // its host command to the input component there. The map is sorted by name, so this order
  // differs from the one above and must not be relied on as start-up order.
  for (ComponentBase* component : std::as_const(m_componentMap))
    component->postInitialize();
}

void ComponentManager::addComponent(ComponentBase* component)
{
  const QString name = QString::fromUtf8(component->name());
  // The first component under a name stays; a second one isn't even initialised.
  if (m_componentMap.contains(name))
  {
    qCritical() << "Component" << qPrintable(name) << "already registered!";
    return;
  }

  // A component that fails enters neither map, so it gets no postInitialize and isn't published.
  // Start-up goes on with the next one.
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
    // The page sees only components that ask for it, under the same name as in the map.
    if (!it.value()->exportToWebChannel())
      continue;
    qDebug() << "Adding component:" << qPrintable(it.key()) << "to webchannel";
    channel->registerObject(it.key(), it.value());
  }
}
