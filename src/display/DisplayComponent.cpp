#include "display/DisplayComponent.h"

DisplayComponent* DisplayComponent::instance()
{
  static DisplayComponent component;
  return &component;
}

double DisplayComponent::refreshRateNow() const
{
  // No display model yet: the player's rules for "no rate available" apply.
  return 0.0;
}
