/*
 * Declares the player component, a single shared object that registers as "player" and asks to be
 * exported to the web channel.
 */
#pragma once

#include "components/ComponentBase.h"

class PlayerComponent : public ComponentBase
{
  Q_OBJECT

public:
  static PlayerComponent* instance();

  bool initialize() override { return true; }
  const char* name() override { return "player"; }
  bool exportToWebChannel() override { return true; }

protected:
  PlayerComponent() = default;
};
