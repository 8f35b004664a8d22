// Emulated memory figures: the working set is the real process's resident size. Not journalled: the player
// reads it many times a second while a file opens, and reading it changes nothing.
#include "platform/windows/WinMemoryApi.h"

#ifndef _WIN32

#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size)
{
  if (process != GetCurrentProcess() || !counters || size < sizeof(PROCESS_MEMORY_COUNTERS))
    return FALSE;
  unsigned long long pages = 0;
  unsigned long long resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm)
    return FALSE;
  const bool read = std::fscanf(statm, "%llu %llu", &pages, &resident) == 2;
  std::fclose(statm);
  if (!read)
    return FALSE;
  std::memset(counters, 0, sizeof(PROCESS_MEMORY_COUNTERS));
  counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
  counters->WorkingSetSize = SIZE_T(resident) * SIZE_T(sysconf(_SC_PAGESIZE));
  counters->PagefileUsage = SIZE_T(pages) * SIZE_T(sysconf(_SC_PAGESIZE));
  return TRUE;
}

#endif
