/*
 * Reads the attached adapters and their modes from Windows into the display model, then answers
 * queries and switches modes by that model's ids. A display id is the adapter's enumeration number
 * and a mode id is the mode's index on that adapter, so both can be handed straight back to
 * Windows. scanDisplays has to run first: it fills displays and m_deviceNames together, and apart
 * from primaryDisplay the lookups find nothing without them. Enumerated and current modes both
 * pass through modeFromSettings, which makes them comparable.
 */
#include "components/display/DisplayManagerWin.h"

#include <QDebug>
#include <QRect>
#include <cstring>

namespace
{
QString fromWide(const WCHAR* text)
{
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text));
}

// Windows wants the structures zeroed with their size set.
void prepare(DISPLAY_DEVICEW& device)
{
  std::memset(&device, 0, sizeof(device));
  device.cb = sizeof(DISPLAY_DEVICEW);
}

void prepare(DEVMODEW& settings)
{
  std::memset(&settings, 0, sizeof(settings));
  settings.dmSize = sizeof(DEVMODEW);
}

// The pointer leads into the string's own buffer and is usable only while that string lives;
// callers here pass a temporary that lasts until their Windows call returns.
const WCHAR* wide(const QString& text)
{
  return reinterpret_cast<const WCHAR*>(text.utf16());
}
}

VideoMode DisplayManagerWin::modeFromSettings(const DEVMODEW& settings)
{
  VideoMode mode;
  mode.width = int(settings.dmPelsWidth);
  mode.height = int(settings.dmPelsHeight);
  mode.bitsPerPixel = int(settings.dmBitsPerPel);
  mode.interlaced = (settings.dmDisplayFlags & DM_INTERLACED) != 0;
  // Whole rates such as 60 stay as they are; below, 59 becomes 60 / 1.001, about 59.94, and 23
  // becomes about 23.976.
  mode.refreshRate = float(settings.dmDisplayFrequency);
  // Windows reports the 1000/1001 rates rounded down to whole numbers.
  if (settings.dmDisplayFrequency == 59 || settings.dmDisplayFrequency == 29 || settings.dmDisplayFrequency == 23)
    mode.refreshRate = (mode.refreshRate + 1.0f) / 1.001f;
  return mode;
}

bool DisplayManagerWin::adapterAt(int number, DISPLAY_DEVICEW& device) const
{
  prepare(device);
  return EnumDisplayDevicesW(nullptr, DWORD(number), &device, 0) != FALSE;
}

bool DisplayManagerWin::modeSettings(int display, int mode, DEVMODEW& settings) const
{
  if (!m_deviceNames.contains(display))
    return false;
  prepare(settings);
  return EnumDisplaySettingsExW(wide(m_deviceNames.value(display)), DWORD(mode), &settings, 0) != FALSE;
}

// Does not check the id: currentModeOf tests it beforehand and displayAt walks the keys of
// displays.
bool DisplayManagerWin::currentSettings(int display, DEVMODEW& settings) const
{
  prepare(settings);
  return EnumDisplaySettingsW(wide(m_deviceNames.value(display)), ENUM_CURRENT_SETTINGS, &settings) != FALSE;
}

bool DisplayManagerWin::scanDisplays()
{
  m_deviceNames.clear();
  displays.clear();

  DISPLAY_DEVICEW device;
  for (int i = 0; adapterAt(i, device); ++i)
  {
    // Skipped adapters leave gaps in the ids: if only adapters 0 and 2 pass, the ids are 0 and 2.
    if (!(device.StateFlags & (DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MULTI_DRIVER)))
      continue;

    auto display = DisplayInfoPtr::create();
    display->id = i;
    display->name = fromWide(device.DeviceString);
    displays.insert(i, display);
    // Must come before the mode loop: modeSettings looks the name up in this map and returns false
    // without it, which would leave the display with no modes.
    m_deviceNames.insert(i, fromWide(device.DeviceName));

    DEVMODEW settings;
    for (int n = 0; modeSettings(i, n, settings); ++n)
    {
      auto mode = VideoModePtr::create(modeFromSettings(settings));
      mode->id = n;
      display->modes.insert(n, mode);
    }
  }

  if (displays.isEmpty())
  {
    qDebug() << "No display found.";
    return false;
  }
  return DisplayManager::scanDisplays();
}

int DisplayManagerWin::currentModeOf(int display)
{
  if (!displays.contains(display))
    return -1;

  DEVMODEW settings;
  if (!currentSettings(display, settings))
  {
    qCritical() << "Failed to retrieve current mode";
    return -1;
  }

  const VideoMode current = modeFromSettings(settings);
  // The map runs in id order, so among several equal modes the lowest id is returned.
  for (const VideoModePtr& mode : std::as_const(displays.value(display)->modes))
  {
    if (mode->sameMode(current))
      return mode->id;
  }
  return -1;
}

int DisplayManagerWin::primaryDisplay()
{
  DISPLAY_DEVICEW device;
  for (int i = 0; adapterAt(i, device); ++i)
  {
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
      return i;
  }
  return -1;
}

int DisplayManagerWin::displayAt(int x, int y)
{
  for (auto it = displays.cbegin(); it != displays.cend(); ++it)
  {
    const int id = it.key();
    qInfo() << "Looking at display" << id << m_deviceNames.value(id);

    DEVMODEW settings;
    if (!currentSettings(id, settings))
    {
      qCritical() << "Failed to retrieve current mode.";
      continue;
    }

    // In virtual desktop coordinates: a display 1920 wide at x 0 covers 0 to 1919, so x 1920 falls
    // to its right-hand neighbour.
    const QRect rect(int(settings.dmPosition.x), int(settings.dmPosition.y), int(settings.dmPelsWidth),
                     int(settings.dmPelsHeight));
    qInfo() << "Position on virtual desktop:" << rect;
    if (rect.contains(x, y))
      return id;
  }
  return -1;
}

bool DisplayManagerWin::applyMode(int display, int mode)
{
  DEVMODEW settings;
  // The log line below dereferences both the display and the mode, so modeExists has to pass
  // first.
  if (!modeExists(display, mode) || !modeSettings(display, mode, settings))
    return false;

  qDebug() << "Switching to mode" << mode << "on display" << display << ":"
           << displays.value(display)->modes.value(mode)->text();

  // Resolution, scan and rate; neither the colour depth nor the position.
  settings.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  // Temporary: not stored as the display's registered settings.
  const LONG result = ChangeDisplaySettingsExW(wide(m_deviceNames.value(display)), &settings, nullptr, CDS_FULLSCREEN,
                                               nullptr);
  if (result == DISP_CHANGE_SUCCESSFUL)
    return true;

  qCritical() << "Failed to changed DisplayMode, error" << result;
  return false;
}
