#pragma once

#include <QOperatingSystemVersion>

#include "components/power/PowerComponent.h"

// The Windows back-end: the shutdown privilege is asked for once, when the component is created.
class PowerComponentWin : public PowerComponent
{
public:
  PowerComponentWin();

  int getPowerCapabilities() override;
  bool PowerOff() override;
  bool Reboot() override;
  bool Suspend() override;

  // The power-off flags for a system version: hybrid shutdown from Windows 8 on.
  static unsigned int powerOffFlags(const QOperatingSystemVersion& version);

protected:
  void disableScreensaver() override;
  void enableScreensaver() override;

private:
  static bool enableShutdownPrivilege();

  bool hasShutdownPrivilege;
};
