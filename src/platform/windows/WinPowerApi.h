/*
 * Declares, for builds off Windows, what a shutdown, suspend or stay-awake request needs. A
 * shutdown takes several calls in order: OpenProcessToken yields the token, LookupPrivilegeValueW
 * the LUID of the shutdown privilege, AdjustTokenPrivileges enables it, and InitiateShutdownW
 * makes the request. CloseHandle gives the token back. SetSuspendState and SetThreadExecutionState
 * take no token.
 */
#pragma once

// The Windows power, shutdown and access-token functions that the power back-end calls. On Windows these
// are the system's own; elsewhere the emulation in this folder implements them, recording every request
// and carrying none of them out.

#ifdef _WIN32
#include <windows.h>
#include <powrprof.h>
#else

#include <cstdint>

#include "platform/windows/WinApi.h"

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LONG = std::int32_t;
using BOOLEAN = unsigned char;
using EXECUTION_STATE = DWORD;

struct LUID
{
  DWORD LowPart;
  LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES
{
  LUID Luid;
  DWORD Attributes;
};

struct TOKEN_PRIVILEGES
{
  DWORD PrivilegeCount;
  // Room for one entry; the emulation reads no second one, whatever PrivilegeCount says.
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
using PDWORD = DWORD*;

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
#define SE_SHUTDOWN_NAME u"SeShutdownPrivilege"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;

constexpr DWORD SHUTDOWN_RESTART = 0x00000004;
constexpr DWORD SHUTDOWN_POWEROFF = 0x00000008;
constexpr DWORD SHUTDOWN_INSTALL_UPDATES = 0x00000040;
constexpr DWORD SHUTDOWN_HYBRID = 0x00000200;

constexpr DWORD SHTDN_REASON_FLAG_PLANNED = 0x80000000;
constexpr DWORD SHTDN_REASON_MAJOR_APPLICATION = 0x00040000;

constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
// Makes the other flags last: 0x80000003 keeps system and display awake until the thread's next
// call with ES_CONTINUOUS.
constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000;

extern "C" {
HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, PHANDLE tokenHandle);
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// TRUE does not prove the privilege was enabled: if the token lacks it, only GetLastError tells,
// with ERROR_NOT_ALL_ASSIGNED.
BOOL AdjustTokenPrivileges(HANDLE tokenHandle, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
BOOL CloseHandle(HANDLE object);
DWORD GetLastError();

// Answers an error code, not a BOOL, so 0 means success.
DWORD InitiateShutdownW(LPWSTR machineName, LPWSTR message, DWORD gracePeriod, DWORD shutdownFlags, DWORD reason);
BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
}

#endif
