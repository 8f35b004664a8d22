#include "input/InputComponent.h"

InputComponent* InputComponent::instance()
{
  static InputComponent component;
  return &component;
}
