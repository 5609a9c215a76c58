// System services in the shape of the Win32 service calls, over systemd's notify
// protocol. A process that systemd started as a notify service has NOTIFY_SOCKET in its
// environment; only such a process is a service. States are reported as datagrams on
// that socket, and SIGTERM is the stop request.
#pragma once

#include "platform/base/WinTypes.h"

typedef void* SERVICE_STATUS_HANDLE;
typedef void (*LPSERVICE_MAIN_FUNCTIONA)(DWORD argc, char** argv);
typedef DWORD (*LPHANDLER_FUNCTION_EX)(DWORD control, DWORD event_type, void* event_data, void* context);

// The caller's table: its texts and functions are the caller's.
struct SERVICE_TABLE_ENTRYA
{
    char* lpServiceName;
    LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

struct SERVICE_STATUS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

constexpr const char* NOTIFY_SOCKET_VARIABLE = "NOTIFY_SOCKET";

// Runs the first service of the table: calls its entry on a new thread, then serves its
// control requests on the calling thread (SIGTERM: SERVICE_CONTROL_STOP to the handler)
// until the service reports SERVICE_STOPPED, and returns TRUE. FALSE at once with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process is not a service, or
// ERROR_SERVICE_ALREADY_RUNNING while a dispatcher runs.
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);

// Called by the service's entry; null (ERROR_SERVICE_DOES_NOT_EXIST) when no dispatcher
// runs. Stop requests reach the handler once the service has reported a state, so that
// it has stored its status handle by then; one that came earlier waits till that.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR name, LPHANDLER_FUNCTION_EX handler, void* context);

// Sends the state to the notify socket: running as "READY=1", stopping and stopped as
// "STOPPING=1", each with a STATUS line. SERVICE_STOPPED also lets the dispatcher return.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);
