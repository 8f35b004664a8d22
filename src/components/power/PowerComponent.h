#pragma once

#include "base/components/ComponentBase.h"

// The component "power": powering off, restarting and suspending for the page and remote-style input,
// which of these the page may offer, and keeping the display awake while the page reports playback.
class PowerComponent : public ComponentBase
{
  Q_OBJECT

public:
  static PowerComponent* instance();

  enum PowerCapabilities
  {
    PowerOffCapability = 1,
    RebootCapability = 2,
    SuspendCapability = 4
  };
  Q_ENUM(PowerCapabilities)

  bool initialize() override { return true; }
  const char* name() override { return "power"; }
  bool exportToWebChannel() override { return true; }
  void postInitialize() override;

public Q_SLOTS:
  bool checkCap(PowerComponent::PowerCapabilities capability);
  bool canPowerOff() { return checkCap(PowerOffCapability); }
  bool canReboot() { return checkCap(RebootCapability); }
  bool canSuspend() { return checkCap(SuspendCapability); }
  bool canRelaunch() { return false; }

  virtual int getPowerCapabilities() { return 0; }
  virtual bool PowerOff() { return false; }
  virtual bool Reboot() { return false; }
  virtual bool Suspend() { return false; }

  void setScreensaverEnabled(bool enabled);

Q_SIGNALS:
  void screenSaverEnabled();
  void screenSaverDisabled();

protected:
  PowerComponent() = default;

  virtual void disableScreensaver() {}
  virtual void enableScreensaver() {}
};
