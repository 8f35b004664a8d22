/*
 * Gives callers one set of display-settings declarations on both platforms: Windows' own through
 * WinApi.h, or the hand-written structures, constants and four functions below. A caller sets the
 * size field (cb or dmSize) first, then passes the structure to an enumeration function that fills
 * it, or to ChangeDisplaySettingsExW to ask for a mode. The size checks at the end are compiled on
 * both platforms, so a layout that drifts stops the build.
 */
#pragma once

// The display-settings part of user32 that the display back-end calls. On Windows the real headers
// provide it; elsewhere the emulation (WinDisplayEmulation.cpp) implements these declarations, which
// keep Windows' own names, types, constants and structure layouts.

#include "platform/windows/WinApi.h"

#ifndef _WIN32

#include <cstdint>

using WORD = std::uint16_t;
using LONG = std::int32_t;
using LPVOID = void*;
using HWND = struct HWND__*;

struct POINTL
{
  LONG x;
  LONG y;
};

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

struct DISPLAY_DEVICEW
{
  DWORD cb;
  WCHAR DeviceName[32];
  WCHAR DeviceString[128];
  DWORD StateFlags;
  WCHAR DeviceID[128];
  WCHAR DeviceKey[128];
};
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;

struct DEVMODEW
{
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  // Two views of the same 16 bytes: eight shorts for printers, or a position (two LONGs) and two
  // DWORDs for displays. Writing through one view overwrites the other.
  union
  {
    struct
    {
      short dmOrientation;
      short dmPaperSize;
      short dmPaperLength;
      short dmPaperWidth;
      short dmScale;
      short dmCopies;
      short dmDefaultSource;
      short dmPrintQuality;
    };
    struct
    {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  // Starts at offset 166 and ends at 168, a multiple of four, so no padding creeps in before the
  // DWORDs.
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union
  {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using PDEVMODEW = DEVMODEW*;

constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr DWORD DISPLAY_DEVICE_MULTI_DRIVER = 0x00000002;
constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
constexpr DWORD DISPLAY_DEVICE_MIRRORING_DRIVER = 0x00000008;

// Taken from the top of the DWORD range (0xFFFFFFFF and 0xFFFFFFFE), so they stay clear of
// ordinary mode indexes, which count up from 0.
constexpr DWORD ENUM_CURRENT_SETTINGS = DWORD(-1);
constexpr DWORD ENUM_REGISTRY_SETTINGS = DWORD(-2);

constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

// A bit of dmDisplayFlags, not of dmFields; it counts when dmFields has DM_DISPLAYFLAGS set.
constexpr DWORD DM_INTERLACED = 0x00000002;

constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
constexpr DWORD CDS_TEST = 0x00000002;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;

// Zero is success and the failures are negative, but DISP_CHANGE_RESTART is positive, so compare
// with DISP_CHANGE_SUCCESSFUL instead of testing the sign.
constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_RESTART = 1;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;
constexpr LONG DISP_CHANGE_NOTUPDATED = -3;
constexpr LONG DISP_CHANGE_BADFLAGS = -4;
constexpr LONG DISP_CHANGE_BADPARAM = -5;
constexpr LONG DISP_CHANGE_BADDUALVIEW = -6;

extern "C" {
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD deviceNumber, PDISPLAY_DEVICEW displayDevice, DWORD flags);
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode);
BOOL EnumDisplaySettingsExW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode, DWORD flags);
LONG ChangeDisplaySettingsExW(LPCWSTR deviceName, DEVMODEW* devMode, HWND window, DWORD flags, LPVOID parameter);
}

#endif

// The sizes Windows expects in cb and dmSize (16-bit WCHAR).
static_assert(sizeof(DISPLAY_DEVICEW) == 840, "DISPLAY_DEVICEW must be 840 bytes");
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW must be 220 bytes");
static_assert(sizeof(WCHAR) == 2, "WCHAR must be 16 bits");
