/*
 * Starts detached threads, sleeps and reports process facts on top of pthreads and Linux calls.
 * _beginthread hands a heap block with the function and its argument to thread_entry, which frees
 * the block, sets up the signal stack and runs the function. Nothing can join such a thread.
 */
#include "platform/base/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/CrashHandler.h"
#include "platform/base/IoPort.h"

namespace
{
struct SThreadStart
{
    void (*start)(void*);
    void* argument;
};

void* thread_entry(void* p)
{
    // Copied and freed before the call, so a start function that never returns leaks nothing.
    SThreadStart start = *static_cast<SThreadStart*>(p);
    delete static_cast<SThreadStart*>(p);
    // So that the crash handler can report a stack overflow on this thread too.
    Install_signal_stack();
    start.start(start.argument);
    return nullptr;
}
}

uintptr_t _beginthread(void (*start)(void*), unsigned stack_size, void* argument)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size)
        pthread_attr_setstacksize(&attr, stack_size);
    auto* start_info = new SThreadStart{start, argument};
    pthread_t thread;
    int result = pthread_create(&thread, &attr, thread_entry, start_info);
    pthread_attr_destroy(&attr);
    if (result != 0)
    {
        // No thread took ownership of the block, so it is freed here.
        delete start_info;
        errno = result;
        return 0;
    }
    return static_cast<uintptr_t>(thread);
}

void Sleep(DWORD ms)
{
    Flush_thread_io();
    // 1500 ms becomes 1 s and 500000000 ns; an interrupted nanosleep writes the remainder back
    // into delay.
    timespec delay{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR)
    {
    }
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

void TerminateCurrentProcess(UINT exit_code)
{
    _exit(static_cast<int>(exit_code));
}

DWORD GetNumberOfProcessors()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<DWORD>(count) : 1;
}
