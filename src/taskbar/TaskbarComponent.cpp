/*
 * Creates the one Windows taskbar component on first use and shares it.
 */
#include "taskbar/TaskbarComponent.h"

#include "taskbar/TaskbarComponentWin.h"

TaskbarComponent* TaskbarComponent::instance()
{
  static TaskbarComponentWin component;
  return &component;
}
