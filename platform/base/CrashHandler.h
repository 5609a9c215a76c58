// The process's crash handler. On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT it writes a
// text crash report to a file in the current directory (replacing an older one): the
// signal, the fault address, the process and thread ids, the backtrace and a copy of
// /proc/self/maps; then it writes a message to standard error and lets the signal take
// its default action, which ends the process. It runs on the signal stack of the thread
// that crashed, so a stack overflow is reported too, and calls only async-signal-safe
// functions.
#pragma once

// Copies the file name and the message (each cut to a fixed length) and installs the
// handler for the five signals; a later call replaces both. Gives the calling thread a
// signal stack. False when a handler could not be installed.
bool Install_crash_handler(const char* file_name, const char* message);

// Gives the calling thread a signal stack of its own, freed when the thread ends. Threads
// started by _beginthread get one at their start.
bool Install_signal_stack();
