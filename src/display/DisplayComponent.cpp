#include "display/DisplayComponent.h"

DisplayComponent* DisplayComponent::instance()
{
  static DisplayComponent component;
  return &component;
}
