#pragma once

#include "components/ComponentBase.h"

class InputComponent : public ComponentBase
{
  Q_OBJECT

public:
  static InputComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "input"; }
  bool exportToWebChannel() override { return true; }

protected:
  InputComponent() = default;
};
