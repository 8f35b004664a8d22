#pragma once

#include "components/ComponentBase.h"

class DisplayComponent : public ComponentBase
{
  Q_OBJECT

public:
  static DisplayComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "display"; }
  bool exportToWebChannel() override { return true; }

protected:
  DisplayComponent() = default;
};
