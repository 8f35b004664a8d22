/*
 * Creates the one Windows component on first use and shares it.
 */
#include "components/taskbar/TaskbarComponent.h"

#include "components/taskbar/TaskbarComponentWin.h"

TaskbarComponent* TaskbarComponent::instance()
{
  static TaskbarComponentWin component;
  return &component;
}
