// Emulated display-settings functions of user32 over an in-process machine of adapters, their mode lists,
// current modes and desktop positions. A switch changes the machine's current mode for as long as the
// process runs; every call is written to the emulation's journal.
#include "platform/windows/WinDisplayApi.h"

#ifndef _WIN32

#include <QGuiApplication>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/windows/WinDisplayEmulation.h"
#include "platform/windows/WinEmulation.h"

namespace
{
// Modes are equal only when all five fields match, so 1920x1080x32@50 and 1920x1080x32@50i are two
// different modes. ChangeDisplaySettingsExW relies on this comparison when it looks for a
// requested mode in an adapter's list.
struct Mode
{
  int width = 0;
  int height = 0;
  int bitsPerPel = 0;
  int frequency = 0;
  bool interlaced = false;

  bool operator==(const Mode& other) const = default;
};

struct Adapter
{
  QString deviceName;
  QString deviceString;
  QString deviceId;
  QString deviceKey;
  DWORD stateFlags = 0;
  // When empty, positionOf works the position out on each query, so a primary adapter follows the
  // program's window to another screen.
  std::optional<POINTL> position;
  QList<Mode> modes;
  Mode current;
  // Set when the machine is built; a switch reads it but leaves it as it is, whatever flags the
  // caller passes.
  Mode registry; // the mode a switch with no settings goes back to
  // When false, a query for the current settings fails, while the registered mode and the mode
  // list can still be read.
  bool currentReadable = true;
};

struct Machine
{
  QList<Adapter> adapters;
  // Replaces the answer only of a change that would have succeeded; a bad parameter or a bad mode
  // keeps its own code.
  LONG changeResult = DISP_CHANGE_SUCCESSFUL;
};

// Guards the machine and everything in it. The exported functions and setMachine take it; the
// helpers that touch the machine expect it to be held already. It is not recursive, so a function
// holding it must not call one that locks.
QMutex g_mutex;

// The pattern is anchored at both ends, so the whole trimmed text must fit: "1920x1080x32@50i"
// gives 1920, 1080, 32, 50 and interlaced, while "1920x1080@60" lacks the bit depth and gives
// nullopt.
std::optional<Mode> parseMode(const QString& text)
{
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)x(\\d+)@(\\d+)(i?)$"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch())
    return std::nullopt;
  return Mode{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
              match.captured(4).toInt(), !match.captured(5).isEmpty()};
}

// Writes the form parseMode reads, so a mode in the journal can be copied into a model as it
// stands.
QString modeText(const Mode& mode)
{
  return QStringLiteral("%1x%2x%3@%4%5")
    .arg(mode.width)
    .arg(mode.height)
    .arg(mode.bitsPerPel)
    .arg(mode.frequency)
    .arg(mode.interlaced ? QStringLiteral("i") : QString());
}

// Built as JSON so that it passes through buildMachine like a model section. The eight progressive
// modes come first and the interlaced ones follow: index 7 is 60 Hz progressive, index 8 is 23 Hz
// interlaced.
QJsonObject defaultMachine()
{
  QJsonArray modes;
  for (const char* scan : {"", "i"})
  {
    for (int rate : {23, 24, 25, 29, 30, 50, 59, 60})
      modes.append(QStringLiteral("1920x1080x32@%1%2").arg(rate).arg(QLatin1String(scan)));
  }
  QJsonObject adapter{
    {"deviceName", QStringLiteral("\\\\.\\DISPLAY1")},
    {"deviceString", QStringLiteral("Emulated Display Adapter")},
    {"stateFlags", int(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE)},
    {"modes", modes},
    {"current", QStringLiteral("1920x1080x32@60")},
  };
  return QJsonObject{{"adapters", QJsonArray{adapter}}};
}

// Keys that are absent or of the wrong type take their defaults instead of failing. The built-in
// adapters are used only when the "adapters" key is missing; an empty array is kept and gives a
// machine without adapters.
Machine buildMachine(const QJsonObject& display)
{
  Machine machine;
  QJsonObject source = display;
  if (!source.contains(QStringLiteral("adapters")))
    source.insert(QStringLiteral("adapters"), defaultMachine().value(QStringLiteral("adapters")));
  machine.changeResult = LONG(source.value(QStringLiteral("changeResult")).toInt(DISP_CHANGE_SUCCESSFUL));

  int number = 0;
  for (const QJsonValue& value : source.value(QStringLiteral("adapters")).toArray())
  {
    const QJsonObject entry = value.toObject();
    Adapter adapter;
    // Counts every entry, named or not, so an unnamed third adapter becomes \\.\DISPLAY3 whatever
    // the first two are called.
    ++number;
    adapter.deviceName =
      entry.value(QStringLiteral("deviceName")).toString(QStringLiteral("\\\\.\\DISPLAY%1").arg(number));
    adapter.deviceString =
      entry.value(QStringLiteral("deviceString")).toString(QStringLiteral("Emulated Display Adapter"));
    adapter.deviceId =
      entry.value(QStringLiteral("deviceId")).toString(QStringLiteral("PCI\\VEN_ZEPH&DEV_%1").arg(number));
    adapter.deviceKey = entry.value(QStringLiteral("deviceKey")).toString();
    // The default is attached but not primary, so such an adapter without a position of its own
    // sits at 0,0.
    adapter.stateFlags = DWORD(entry.value(QStringLiteral("stateFlags")).toInt(DISPLAY_DEVICE_ATTACHED_TO_DESKTOP));
    adapter.currentReadable = entry.value(QStringLiteral("currentReadable")).toBool(true);
    if (entry.contains(QStringLiteral("position")))
    {
      const QJsonObject position = entry.value(QStringLiteral("position")).toObject();
      adapter.position = POINTL{LONG(position.value(QStringLiteral("x")).toInt()),
                                LONG(position.value(QStringLiteral("y")).toInt())};
    }
    for (const QJsonValue& mode : entry.value(QStringLiteral("modes")).toArray())
    {
      // Texts that don't parse are dropped, and later indices move down. With modes ["bad",
      // "1920x1080x32@50"], index 0 is the 50 Hz mode, both for "current" below and for callers
      // that enumerate.
      if (const std::optional<Mode> parsed = parseMode(mode.toString()))
        adapter.modes.append(*parsed);
    }
    // A text is taken even if it is not in the mode list, and one that doesn't parse gives an
    // all-zero mode. An index out of range falls through to the first mode; with no modes at all,
    // the current mode stays all zero.
    const QJsonValue current = entry.value(QStringLiteral("current"));
    if (current.isString())
      adapter.current = parseMode(current.toString()).value_or(Mode());
    else if (current.isDouble() && current.toInt() >= 0 && current.toInt() < adapter.modes.size())
      adapter.current = adapter.modes.at(current.toInt());
    else if (!adapter.modes.isEmpty())
      adapter.current = adapter.modes.first();
    adapter.registry = adapter.current;
    machine.adapters.append(adapter);
  }
  return machine;
}

// Built from the model on first use. The static makes only that first construction thread-safe;
// later reads and writes need g_mutex.
Machine& machine()
{
  static Machine instance = buildMachine(WinEmulation::model(QStringLiteral("display")));
  return instance;
}

// The capacity counts the terminator and must be at least 1. Longer text is cut: 40 characters
// into a field of 32 leave 31 and the closing zero.
void copyWide(WCHAR* target, int capacity, const QString& text)
{
  const int length = std::min(int(text.size()), capacity - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, target);
  target[length] = 0;
}

// Where the Qt screen showing the program's window starts, so that the window's centre lies on the
// primary display as it would on a real machine.
POINTL windowScreenOrigin()
{
  // Null without an application object or with a plain QCoreApplication, where there are no
  // windows or screens to ask for.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app)
    return POINTL{0, 0};
  QScreen* screen = nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows())
  {
    if (window->isVisible() && window->screen())
    {
      screen = window->screen();
      break;
    }
  }
  // Before any window is shown, the primary screen stands for the window's screen.
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return POINTL{0, 0};
  const QPoint origin = screen->geometry().topLeft();
  return POINTL{LONG(origin.x()), LONG(origin.y())};
}

POINTL positionOf(const Adapter& adapter)
{
  if (adapter.position)
    return *adapter.position;
  if (adapter.stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
    return windowScreenOrigin();
  return POINTL{0, 0};
}

// The match is exact, including case, and the first of several equal names wins. The pointer leads
// into the machine's own list, so it must not be kept after g_mutex is released: setMachine
// replaces that list.
Adapter* adapterNamed(const QString& name)
{
  for (Adapter& adapter : machine().adapters)
  {
    if (adapter.deviceName == name)
      return &adapter;
  }
  return nullptr;
}

// Clears the caller's structure but keeps the two size fields the caller had set. Without dmSize
// the same structure would be refused by sizeAccepted on the next call of an enumeration loop.
void fillSettings(DEVMODEW* devMode, const Adapter& adapter, const Mode& mode, bool withPosition)
{
  const WORD size = devMode->dmSize;
  const WORD extra = devMode->dmDriverExtra;
  std::memset(devMode, 0, sizeof(DEVMODEW));
  devMode->dmSize = size;
  devMode->dmDriverExtra = extra;
  copyWide(devMode->dmDeviceName, CCHDEVICENAME, adapter.deviceString.left(CCHDEVICENAME - 1));
  // ChangeDisplaySettingsExW reads these same bits, so a structure filled from the mode list can
  // be handed back to it unchanged.
  devMode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  devMode->dmBitsPerPel = DWORD(mode.bitsPerPel);
  devMode->dmPelsWidth = DWORD(mode.width);
  devMode->dmPelsHeight = DWORD(mode.height);
  devMode->dmDisplayFlags = mode.interlaced ? DM_INTERLACED : 0;
  devMode->dmDisplayFrequency = DWORD(mode.frequency);
  if (withPosition)
  {
    devMode->dmFields |= DM_POSITION;
    devMode->dmPosition = positionOf(adapter);
  }
}

// Windows refuses a structure whose size field is not set to one it knows.
bool sizeAccepted(const DEVMODEW* devMode)
{
  return devMode && devMode->dmSize == sizeof(DEVMODEW);
}

// Serves both enumeration functions; the flags are written to the journal but don't affect the
// answer. Callers walk the list by counting up from 0 until FALSE: with 16 modes, 0 to 15 succeed
// and 16 fails.
BOOL enumSettings(const char* call, LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode, DWORD flags)
{
  QMutexLocker lock(&g_mutex);
  const QString name = WinEmulation::fromWide(deviceName);
  QJsonObject details{{"deviceName", name}, {"flags", qint64(flags)}};
  details.insert(QStringLiteral("modeNumber"),
                 modeNumber == ENUM_CURRENT_SETTINGS    ? QJsonValue(QStringLiteral("current"))
                 : modeNumber == ENUM_REGISTRY_SETTINGS ? QJsonValue(QStringLiteral("registry"))
                                                        : QJsonValue(qint64(modeNumber)));
  const Adapter* adapter = adapterNamed(name);
  bool ok = false;
  if (adapter && sizeAccepted(devMode))
  {
    // The two special mode numbers are handled before the index check, which would otherwise
    // reject them as past the end of the list.
    if (modeNumber == ENUM_CURRENT_SETTINGS)
    {
      ok = adapter->currentReadable;
      if (ok)
        fillSettings(devMode, *adapter, adapter->current, true);
    }
    else if (modeNumber == ENUM_REGISTRY_SETTINGS)
    {
      ok = true;
      fillSettings(devMode, *adapter, adapter->registry, true);
    }
    else if (modeNumber < DWORD(adapter->modes.size()))
    {
      ok = true;
      // A listed mode is not in force anywhere, so it carries no position.
      fillSettings(devMode, *adapter, adapter->modes.at(int(modeNumber)), false);
    }
  }
  else if (devMode && !sizeAccepted(devMode))
  {
    details.insert(QStringLiteral("error"), QStringLiteral("dmSize"));
  }
  if (ok && modeNumber == ENUM_CURRENT_SETTINGS)
  {
    details.insert(QStringLiteral("mode"), modeText(adapter->current));
    details.insert(QStringLiteral("x"), int(devMode->dmPosition.x));
    details.insert(QStringLiteral("y"), int(devMode->dmPosition.y));
  }
  details.insert(QStringLiteral("result"), ok);
  WinEmulation::journal(call, details);
  return ok ? TRUE : FALSE;
}
}

void WinDisplayEmulation::setMachine(const QJsonObject& display)
{
  QMutexLocker lock(&g_mutex);
  machine() = buildMachine(display);
}

// Takes no lock itself, because setMachine does and a second lock on the same thread would
// deadlock.
void WinDisplayEmulation::reset()
{
  setMachine(WinEmulation::model(QStringLiteral("display")));
}

extern "C" BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD deviceNumber, PDISPLAY_DEVICEW displayDevice, DWORD flags)
{
  QMutexLocker lock(&g_mutex);
  QJsonObject details{
    {"device", WinEmulation::fromWide(device)}, {"deviceNumber", qint64(deviceNumber)}, {"flags", qint64(flags)}};
  bool ok = false;
  // Only the adapter list is emulated; the monitors of an adapter (a device name given) are not.
  if (!displayDevice || displayDevice->cb != sizeof(DISPLAY_DEVICEW))
  {
    details.insert(QStringLiteral("error"), QStringLiteral("cb"));
  }
  else if (!device && deviceNumber < DWORD(machine().adapters.size()))
  {
    const Adapter& adapter = machine().adapters.at(int(deviceNumber));
    // Clears what an earlier call left in the structure, then restores cb so that the caller can
    // pass it again for the next device.
    std::memset(displayDevice, 0, sizeof(DISPLAY_DEVICEW));
    displayDevice->cb = sizeof(DISPLAY_DEVICEW);
    copyWide(displayDevice->DeviceName, 32, adapter.deviceName);
    copyWide(displayDevice->DeviceString, 128, adapter.deviceString);
    copyWide(displayDevice->DeviceID, 128, adapter.deviceId);
    copyWide(displayDevice->DeviceKey, 128, adapter.deviceKey);
    displayDevice->StateFlags = adapter.stateFlags;
    details.insert(QStringLiteral("deviceName"), adapter.deviceName);
    details.insert(QStringLiteral("stateFlags"), qint64(adapter.stateFlags));
    ok = true;
  }
  details.insert(QStringLiteral("result"), ok);
  WinEmulation::journal("EnumDisplayDevicesW", details);
  return ok ? TRUE : FALSE;
}

extern "C" BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode)
{
  return enumSettings("EnumDisplaySettingsW", deviceName, modeNumber, devMode, 0);
}

extern "C" BOOL EnumDisplaySettingsExW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode, DWORD flags)
{
  return enumSettings("EnumDisplaySettingsExW", deviceName, modeNumber, devMode, flags);
}

// First settles a result and a wanted mode, then applies the mode only if nothing has refused it.
// Every outcome, refusals included, reaches the journal.
extern "C" LONG ChangeDisplaySettingsExW(LPCWSTR deviceName, DEVMODEW* devMode, HWND, DWORD flags, LPVOID)
{
  QMutexLocker lock(&g_mutex);
  const QString name = WinEmulation::fromWide(deviceName);
  QJsonObject details{{"deviceName", name}, {"flags", qint64(flags)}};
  Adapter* adapter = adapterNamed(name);
  LONG result = DISP_CHANGE_SUCCESSFUL;
  std::optional<Mode> wanted;

  if (!adapter)
  {
    result = DISP_CHANGE_BADPARAM;
  }
  else if (!devMode)
  {
    // No settings: back to the registered mode.
    wanted = adapter->registry;
  }
  else if (!sizeAccepted(devMode))
  {
    result = DISP_CHANGE_BADPARAM;
    details.insert(QStringLiteral("error"), QStringLiteral("dmSize"));
  }
  else
  {
    // Only the fields named in dmFields are taken; the rest stay as they are now.
    Mode mode = adapter->current;
    // From 1920x1080x32@60, a request naming only DM_DISPLAYFREQUENCY with 50 becomes
    // 1920x1080x32@50, which must then be in the adapter's list as a whole.
    const DWORD fields = devMode->dmFields;
    if (fields & DM_PELSWIDTH)
      mode.width = int(devMode->dmPelsWidth);
    if (fields & DM_PELSHEIGHT)
      mode.height = int(devMode->dmPelsHeight);
    if (fields & DM_BITSPERPEL)
      mode.bitsPerPel = int(devMode->dmBitsPerPel);
    if (fields & DM_DISPLAYFLAGS)
      mode.interlaced = devMode->dmDisplayFlags & DM_INTERLACED;
    if (fields & DM_DISPLAYFREQUENCY)
      mode.frequency = int(devMode->dmDisplayFrequency);
    details.insert(QStringLiteral("fields"), qint64(fields));
    // Set before the list is checked, so the journal also shows a mode that was refused.
    wanted = mode;
    if (!adapter->modes.contains(mode))
      result = DISP_CHANGE_BADMODE;
  }

  if (wanted)
    details.insert(QStringLiteral("mode"), modeText(*wanted));
  if (result == DISP_CHANGE_SUCCESSFUL && machine().changeResult != DISP_CHANGE_SUCCESSFUL)
    result = machine().changeResult;
  // With CDS_TEST the request is checked and answered as usual, but the current mode stays.
  if (result == DISP_CHANGE_SUCCESSFUL && wanted && !(flags & CDS_TEST))
    adapter->current = *wanted;

  details.insert(QStringLiteral("result"), qint64(result));
  WinEmulation::journal("ChangeDisplaySettingsExW", details);
  return result;
}

#endif
