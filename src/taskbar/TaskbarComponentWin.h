#pragma once

#include "taskbar/TaskbarComponent.h"

class TaskbarComponentWin : public TaskbarComponent
{
  Q_OBJECT

public:
  TaskbarComponentWin() = default;
};
