/*
 * Adds a public constructor, so that PowerComponent::instance() can build the object.
 */
#pragma once

#include "power/PowerComponent.h"

class PowerComponentWin : public PowerComponent
{
  Q_OBJECT

public:
  PowerComponentWin() = default;
};
