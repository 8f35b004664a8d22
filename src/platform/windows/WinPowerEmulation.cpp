// Emulated power and access-token functions. Shutdown, restart and suspend requests are written to the
// journal and answered from the model; nothing here can power off, restart or suspend the machine.
// The model's "power" section may hold:
//   "shutdownPrivilege": false    the token does not hold the shutdown privilege (default: it does)
//   "initiateShutdownResult": n   the code InitiateShutdownW answers (default 0, success)
//   "suspendResult": false        SetSuspendState fails (default: it succeeds)
#include "platform/windows/WinPowerApi.h"

#ifndef _WIN32

#include <unistd.h>

#include "platform/windows/WinEmulation.h"

namespace
{
// One pseudo handle for the process, one for its token: nothing real stands behind them.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(~std::uintptr_t(0));
HANDLE const kProcessToken = reinterpret_cast<HANDLE>(std::uintptr_t(0x7011));
constexpr DWORD kShutdownPrivilegeLuid = 19;

thread_local DWORD t_lastError = ERROR_SUCCESS;
// Per thread, as on Windows; nothing is requested when a thread starts.
thread_local EXECUTION_STATE t_executionState = 0;

QJsonObject powerModel()
{
  return WinEmulation::model(QStringLiteral("power"));
}

bool onMainThread()
{
  return gettid() == getpid();
}
}

extern "C" HANDLE GetCurrentProcess()
{
  return kCurrentProcess;
}

extern "C" DWORD GetLastError()
{
  return t_lastError;
}

extern "C" BOOL OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, PHANDLE tokenHandle)
{
  const bool ok = processHandle == kCurrentProcess && tokenHandle;
  if (ok)
    *tokenHandle = kProcessToken;
  t_lastError = ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  WinEmulation::journal("OpenProcessToken", {{"desiredAccess", qint64(desiredAccess)}, {"result", ok}});
  return ok ? TRUE : FALSE;
}

extern "C" BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid)
{
  const QString privilege = WinEmulation::fromWide(name);
  const bool ok = !systemName && luid && privilege == QLatin1String("SeShutdownPrivilege");
  if (ok)
    *luid = LUID{kShutdownPrivilegeLuid, 0};
  t_lastError = ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  WinEmulation::journal("LookupPrivilegeValueW", {{"name", privilege}, {"result", ok}});
  return ok ? TRUE : FALSE;
}

extern "C" BOOL AdjustTokenPrivileges(HANDLE tokenHandle, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD,
                                      PTOKEN_PRIVILEGES previousState, PDWORD)
{
  const bool held = powerModel().value(QStringLiteral("shutdownPrivilege")).toBool(true);
  bool ok = tokenHandle == kProcessToken && newState;
  bool enablesShutdown = false;
  if (ok && newState)
  {
    for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i)
      enablesShutdown = newState->Privileges[i].Luid.LowPart == kShutdownPrivilegeLuid &&
                        (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED);
  }
  // Like Windows: a privilege the token does not hold is not an error of the call, only of the last error.
  t_lastError = !ok ? ERROR_ACCESS_DENIED : (enablesShutdown && !held) ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS;
  WinEmulation::journal("AdjustTokenPrivileges", {{"disableAllPrivileges", bool(disableAllPrivileges)},
                                                  {"enablesShutdownPrivilege", enablesShutdown},
                                                  {"previousStateRequested", previousState != nullptr},
                                                  {"result", ok},
                                                  {"lastError", qint64(t_lastError)}});
  return ok ? TRUE : FALSE;
}

extern "C" BOOL CloseHandle(HANDLE object)
{
  const bool ok = object == kProcessToken;
  WinEmulation::journal("CloseHandle",
                        {{"handle", ok ? QStringLiteral("token") : QStringLiteral("unknown")}, {"result", ok}});
  return ok ? TRUE : FALSE;
}

extern "C" DWORD InitiateShutdownW(LPWSTR machineName, LPWSTR message, DWORD gracePeriod, DWORD shutdownFlags,
                                   DWORD reason)
{
  const DWORD result = DWORD(powerModel().value(QStringLiteral("initiateShutdownResult")).toInteger(0));
  WinEmulation::journal(
    "InitiateShutdownW",
    {{"machineName", machineName ? WinEmulation::fromWide(machineName) : QJsonValue(QJsonValue::Null)},
     {"message", message ? WinEmulation::fromWide(message) : QJsonValue(QJsonValue::Null)},
     {"gracePeriod", qint64(gracePeriod)},
     {"shutdownFlags", qint64(shutdownFlags)},
     {"reason", qint64(reason)},
     {"result", qint64(result)},
     {"carriedOut", false}});
  return result;
}

extern "C" BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled)
{
  const bool ok = powerModel().value(QStringLiteral("suspendResult")).toBool(true);
  WinEmulation::journal("SetSuspendState", {{"hibernate", bool(hibernate)},
                                            {"force", bool(force)},
                                            {"wakeupEventsDisabled", bool(wakeupEventsDisabled)},
                                            {"result", ok},
                                            {"carriedOut", false}});
  return ok ? TRUE : FALSE;
}

extern "C" EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags)
{
  const EXECUTION_STATE previous = t_executionState;
  // Without ES_CONTINUOUS the request is a one-off reset of the idle timers and the thread's state stays.
  if (flags & ES_CONTINUOUS)
    t_executionState = flags;
  WinEmulation::journal("SetThreadExecutionState", {{"flags", qint64(flags)},
                                                    {"previous", qint64(previous)},
                                                    {"state", qint64(t_executionState)},
                                                    {"mainThread", onMainThread()}});
  // Windows answers the previous state, and 0 only on failure.
  return previous ? previous : ES_CONTINUOUS;
}

#endif
