/*
 * Holds the one player component, built on the first instance() call.
 */
#include "player/PlayerComponent.h"

PlayerComponent* PlayerComponent::instance()
{
  static PlayerComponent component;
  return &component;
}
