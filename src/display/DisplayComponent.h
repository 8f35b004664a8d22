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

  // Hz of the window's display's current mode; 0 until displays are known.
  double refreshRateNow() const;

signals:
  void refreshRateChanged();

protected:
  DisplayComponent() = default;
};
