/*
 * Declares the power component's shared base; callers get it through instance() and need not know
 * the derived type.
 */
#pragma once

#include "components/ComponentBase.h"

class PowerComponent : public ComponentBase
{
  Q_OBJECT

public:
  static PowerComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "power"; }
  bool exportToWebChannel() override { return true; }

protected:
  PowerComponent() = default;
};
