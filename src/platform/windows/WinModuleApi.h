#pragma once

// Loading a library at run time and finding its functions.

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

#include "platform/windows/WinApi.h"

using FARPROC = std::intptr_t (*)();

extern "C" {
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
BOOL FreeLibrary(HMODULE module);
}

#endif
