/*
 * Creates the one power component, as a PowerComponentWin, on first use.
 */
#include "power/PowerComponent.h"

#include "power/PowerComponentWin.h"

PowerComponent* PowerComponent::instance()
{
  static PowerComponentWin component;
  return &component;
}
