#pragma once

// The process's own memory figures, which the player reads while libmpv opens an address from the page. On
// Windows this is the system's own; elsewhere the emulation in this folder answers from the real process.

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else

#include <cstddef>

#include "platform/windows/WinPowerApi.h"

using SIZE_T = std::size_t;

struct PROCESS_MEMORY_COUNTERS
{
  DWORD cb;
  DWORD PageFaultCount;
  SIZE_T PeakWorkingSetSize;
  SIZE_T WorkingSetSize;
  SIZE_T QuotaPeakPagedPoolUsage;
  SIZE_T QuotaPagedPoolUsage;
  SIZE_T QuotaPeakNonPagedPoolUsage;
  SIZE_T QuotaNonPagedPoolUsage;
  SIZE_T PagefileUsage;
  SIZE_T PeakPagefileUsage;
};

extern "C" {
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size);
}

#endif
