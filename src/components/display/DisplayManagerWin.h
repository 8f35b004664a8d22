#pragma once

#include <QMap>
#include <QString>

#include "components/display/DisplayManager.h"
#include "platform/windows/WinDisplayApi.h"

// The display model filled from the Windows display-settings functions; switches last while the
// program runs (they are not stored as the display's registered settings).
class DisplayManagerWin : public DisplayManager
{
  Q_OBJECT

public:
  explicit DisplayManagerWin(QObject* parent = nullptr) : DisplayManager(parent) {}

  bool scanDisplays() override;
  bool applyMode(int display, int mode) override;
  int currentModeOf(int display) override;
  int primaryDisplay() override;
  int displayAt(int x, int y) override;
  using DisplayManager::displayAt;

  static VideoMode modeFromSettings(const DEVMODEW& settings);

private:
  bool adapterAt(int number, DISPLAY_DEVICEW& device) const;
  bool modeSettings(int display, int mode, DEVMODEW& settings) const;
  bool currentSettings(int display, DEVMODEW& settings) const;

  // display id -> the adapter's device name, which addresses it in every later call
  QMap<int, QString> m_deviceNames;
};
