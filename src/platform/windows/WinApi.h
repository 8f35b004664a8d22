#pragma once

// The subset of the Windows API that the back-ends call. On Windows this is the real thing; elsewhere the
// declarations below, with Windows' own names, types and constants, are implemented by the emulation in
// this folder, so the back-ends are the same code on every platform.

#ifdef _WIN32
#include <windows.h>
#else

#include <cstdint>

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using DWORD = std::uint32_t;
using BOOL = int;
using HMODULE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr DWORD PF_AVX2_INSTRUCTIONS_AVAILABLE = 40;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAX_PATH = 260;

extern "C" {
BOOL IsProcessorFeaturePresent(DWORD feature);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
}

#endif
