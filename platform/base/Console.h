// Console control events in the shape of the Win32 calls. The console is the controlling
// terminal: Ctrl+C (SIGINT) is CTRL_C_EVENT and its hang-up (SIGHUP) CTRL_CLOSE_EVENT.
// While a handler is installed the two signals are taken over: their handler only wakes a
// thread of the layer's, which calls the handlers there, never inside the signal.
#pragma once

#include "platform/base/WinTypes.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;

// TRUE when it handled the event; FALSE passes it on to the handler installed before it.
typedef BOOL (*PHANDLER_ROUTINE)(DWORD event);

// Adds (add TRUE) a handler at the front of the list, or removes (add FALSE) its last
// addition. The handlers run newest first until one returns TRUE; when none does, the
// signal takes its default action and the process ends. With the list empty again the
// signals get their default action back. FALSE (ERROR_INVALID_PARAMETER) for a null
// handler or one not in the list.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// A terminal cannot be made for a process: TRUE when the process has a controlling
// terminal to use as its console, else FALSE.
BOOL AllocConsole();
// A process cannot leave its controlling terminal without leaving its session: nothing
// to do, TRUE.
BOOL FreeConsole();
// The file that standard output is reopened on to write to the console.
constexpr const char* CONSOLE_OUTPUT_PATH = "/dev/tty";
