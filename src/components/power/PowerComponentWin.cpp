/*
 * Carries out the power actions through the Windows API. The constructor tries to enable the
 * shutdown privilege for the process and keeps the outcome, which then decides the capabilities
 * reported.
 */
#include "components/power/PowerComponentWin.h"

#include "platform/windows/WinPowerApi.h"

PowerComponentWin::PowerComponentWin() : hasShutdownPrivilege(enableShutdownPrivilege())
{
}

bool PowerComponentWin::enableShutdownPrivilege()
{
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;

  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
  {
    CloseHandle(token);
    return false;
  }
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;

  // The call succeeds even for a privilege the token does not hold; only the last error tells.
  const bool adjusted = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE &&
                        GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  // Closed only after GetLastError has been read, since another API call may overwrite the last
  // error.
  CloseHandle(token);
  return adjusted;
}

int PowerComponentWin::getPowerCapabilities()
{
  // With the privilege the mask is 1 | 2 | 4 = 7, without it 4.
  return hasShutdownPrivilege ? (PowerOffCapability | RebootCapability | SuspendCapability) : SuspendCapability;
}

unsigned int PowerComponentWin::powerOffFlags(const QOperatingSystemVersion& version)
{
  DWORD flags = SHUTDOWN_POWEROFF | SHUTDOWN_INSTALL_UPDATES;
  if (version.type() == QOperatingSystemVersion::Windows && version >= QOperatingSystemVersion::Windows8)
    flags |= SHUTDOWN_HYBRID;
  return flags;
}

bool PowerComponentWin::PowerOff()
{
  // InitiateShutdownW returns an error code, not a BOOL, so success is the zero value
  // ERROR_SUCCESS.
  return InitiateShutdownW(nullptr, nullptr, 0, powerOffFlags(QOperatingSystemVersion::current()),
                           SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION) == ERROR_SUCCESS;
}

bool PowerComponentWin::Reboot()
{
  return InitiateShutdownW(nullptr, nullptr, 0, SHUTDOWN_RESTART | SHUTDOWN_INSTALL_UPDATES,
                           SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION) == ERROR_SUCCESS;
}

bool PowerComponentWin::Suspend()
{
  // The first argument chooses sleep over hibernation; the last leaves wake events enabled.
  return SetSuspendState(FALSE, TRUE, FALSE) != FALSE;
}

void PowerComponentWin::disableScreensaver()
{
  // ES_CONTINUOUS makes the request last until the same thread makes another continuous call, so
  // enableScreensaver has to run on this thread too.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

void PowerComponentWin::enableScreensaver()
{
  SetThreadExecutionState(ES_CONTINUOUS);
}
