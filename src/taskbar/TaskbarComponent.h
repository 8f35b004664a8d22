#pragma once

#include "components/ComponentBase.h"

class TaskbarComponent : public ComponentBase
{
  Q_OBJECT

public:
  static TaskbarComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "taskbar"; }
  bool exportToWebChannel() override { return true; }

protected:
  TaskbarComponent() = default;
};
