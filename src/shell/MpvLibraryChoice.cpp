/*
 * Checks the processor for AVX2 and, when it is missing, renames the fallback libmpv to the
 * primary's file name. The change on disk is lasting: a later start finds no fallback and keeps
 * the library already switched.
 */
#include "shell/MpvLibraryChoice.h"

#include <cstdio>
#include <string>

#include "platform/windows/WinApi.h"

namespace
{
using WideString = std::basic_string<WCHAR>;

WideString wide(const char* ascii)
{
  WideString text;
  for (; *ascii; ++ascii)
    text.push_back(WCHAR(*ascii));
  return text;
}
}

void selectMpvLibrary()
{
  if (IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE))
  {
    std::fprintf(stderr, "AVX2 supported, using primary libmpv\n");
    return;
  }
  std::fprintf(stderr, "AVX2 not supported, checking for fallback libmpv\n");

  WCHAR exePath[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, exePath, MAX_PATH);
  WideString folder(exePath, length);
  const auto cut = folder.find_last_of(wide("\\/"));
  folder = cut == WideString::npos ? WideString() : folder.substr(0, cut + 1);

  const WideString primary = folder + wide("libmpv-2.dll");
  const WideString fallback = folder + wide("libmpv-fallback.dll");

  if (GetFileAttributesW(fallback.c_str()) == INVALID_FILE_ATTRIBUTES)
  {
    std::fprintf(stderr, "No fallback libmpv available\n");
    return;
  }

  // MoveFileW does not overwrite an existing file, so the primary must go first.
  DeleteFileW(primary.c_str());
  if (MoveFileW(fallback.c_str(), primary.c_str()))
    std::fprintf(stderr, "Switched to fallback libmpv (non-AVX2)\n");
  else
    std::fprintf(stderr, "Failed to switch to fallback libmpv\n");
}
