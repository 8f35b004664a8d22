// Emulated library loading: a Windows library name is mapped to this machine's own shared library
// ("libmpv-2.dll" to "libmpv.so.2"). The model's "modules" section may map a name to another file, or to
// an empty text for "not there", so the start without libmpv can be exercised on any machine.
#include "platform/windows/WinModuleApi.h"

#ifndef _WIN32

#include <QFileInfo>
#include <QJsonObject>
#include <dlfcn.h>

#include "platform/windows/WinEmulation.h"

namespace
{
QString machineLibraryFor(const QString& windowsName)
{
  const QJsonObject modules = WinEmulation::model(QStringLiteral("modules"));
  if (modules.contains(windowsName))
    return modules.value(windowsName).toString();
  if (windowsName.compare(QLatin1String("libmpv-2.dll"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("libmpv.so.2");
  return QString();
}
}

extern "C" HMODULE LoadLibraryW(LPCWSTR fileName)
{
  const QString path = WinEmulation::fromWide(fileName);
  const QString library = machineLibraryFor(QFileInfo(path).fileName());
  void* handle = library.isEmpty() ? nullptr : dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  WinEmulation::journal("LoadLibraryW", {{"fileName", path}, {"library", library}, {"result", handle != nullptr}});
  return handle;
}

extern "C" FARPROC GetProcAddress(HMODULE module, const char* procName)
{
  void* symbol = module && procName ? dlsym(module, procName) : nullptr;
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module)
{
  return module && dlclose(module) == 0 ? TRUE : FALSE;
}

#endif
