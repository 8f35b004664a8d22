// Emulated process and file functions: the real file system, the processor's own AVX2 flag. The model's
// "processor" section may say {"avx2": false}, and its "module" section {"fileName": path} names the
// executable, so the library choice can be exercised on any machine.
#include "platform/windows/WinApi.h"

#ifndef _WIN32

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/windows/WinEmulation.h"

extern "C" BOOL IsProcessorFeaturePresent(DWORD feature)
{
  bool present = false;
  if (feature == PF_AVX2_INSTRUCTIONS_AVAILABLE)
  {
    const QJsonObject processor = WinEmulation::model(QStringLiteral("processor"));
#if defined(__x86_64__) || defined(__i386__)
    present = __builtin_cpu_supports("avx2");
#endif
    if (processor.contains(QStringLiteral("avx2")))
      present = processor.value(QStringLiteral("avx2")).toBool();
  }
  WinEmulation::journal("IsProcessorFeaturePresent", {{"feature", int(feature)}, {"result", present}});
  return present ? TRUE : FALSE;
}

extern "C" DWORD GetModuleFileNameW(HMODULE, LPWSTR fileName, DWORD size)
{
  QString path = WinEmulation::model(QStringLiteral("module")).value(QStringLiteral("fileName")).toString();
  if (path.isEmpty())
    path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  path = QDir::toNativeSeparators(path);
  WinEmulation::journal("GetModuleFileNameW", {{"result", path}});
  if (size == 0)
    return 0;
  // Like Windows: truncate to the buffer, always terminate, and answer the characters copied.
  const DWORD copied = std::min<DWORD>(DWORD(path.size()), size - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(path.utf16()), copied, fileName);
  fileName[copied] = 0;
  return copied;
}

extern "C" DWORD GetFileAttributesW(LPCWSTR fileName)
{
  const QFileInfo info(WinEmulation::fromWide(fileName));
  const DWORD result = !info.exists() ? INVALID_FILE_ATTRIBUTES
                       : info.isDir() ? FILE_ATTRIBUTE_DIRECTORY
                                      : FILE_ATTRIBUTE_NORMAL;
  WinEmulation::journal("GetFileAttributesW", {{"fileName", info.filePath()}, {"result", qint64(result)}});
  return result;
}

extern "C" BOOL DeleteFileW(LPCWSTR fileName)
{
  const QString path = WinEmulation::fromWide(fileName);
  const bool ok = QFileInfo(path).isFile() && QFile::remove(path);
  WinEmulation::journal("DeleteFileW", {{"fileName", path}, {"result", ok}});
  return ok ? TRUE : FALSE;
}

extern "C" BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
  const QString from = WinEmulation::fromWide(existingFileName);
  const QString to = WinEmulation::fromWide(newFileName);
  // MoveFileW fails when the target exists; QFile::rename refuses that too.
  const bool ok = QFile::rename(from, to);
  WinEmulation::journal("MoveFileW", {{"from", from}, {"to", to}, {"result", ok}});
  return ok ? TRUE : FALSE;
}

#endif
