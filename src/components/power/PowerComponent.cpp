/*
 * Connects power actions and the screensaver to the rest of the program, leaving the system calls
 * to virtual methods. The single instance is the Windows subclass, because the base versions
 * report no capability and refuse each action.
 */
#include "components/power/PowerComponent.h"

#include <QDebug>

#include "input/InputComponent.h"
#include "components/player/PlayerComponent.h"
#include "components/power/PowerComponentWin.h"
#include "settings/SettingsComponent.h"

PowerComponent* PowerComponent::instance()
{
  // Constructed on the first call, which is also when the shutdown privilege is requested.
  static PowerComponentWin component;
  return &component;
}

void PowerComponent::postInitialize()
{
  InputComponent* input = InputComponent::instance();
  input->addHostCommand(QStringLiteral("poweroff"), this, "PowerOff");
  input->addHostCommand(QStringLiteral("reboot"), this, "Reboot");
  input->addHostCommand(QStringLiteral("suspend"), this, "Suspend");

  // Both are echoes of the page's own notifications; only "Playing", in exactly that case, keeps it awake.
  PlayerComponent* player = PlayerComponent::instance();
  connect(player, &PlayerComponent::playbackStateChanged, this,
          [this](const QString& state) { setScreensaverEnabled(state != QLatin1String("Playing")); });
  connect(player, &PlayerComponent::playbackStopped, this, [this](bool) { setScreensaverEnabled(true); });
}

bool PowerComponent::checkCap(PowerComponent::PowerCapabilities capability)
{
  if (!SettingsComponent::instance()->value(QStringLiteral("main"), QStringLiteral("showPowerOptions")).toBool())
    return false;
  // A bit test against the mask: if only suspend is available the mask is 4, so suspend passes (4
  // & 4) and reboot does not (2 & 4 = 0).
  return (int(capability) & getPowerCapabilities()) != 0;
}

void PowerComponent::setScreensaverEnabled(bool enabled)
{
  if (enabled)
  {
    qDebug() << "Enabling OS screensaver";
    enableScreensaver();
  }
  else
  {
    qDebug() << "Disabling OS screensaver";
    disableScreensaver();
  }
}
