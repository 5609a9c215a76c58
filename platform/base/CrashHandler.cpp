/*
 * Writes a crash report from inside a signal handler, then ends the process through the signal's
 * default action. Install_crash_handler does the preparation in advance: it copies the texts into
 * fixed buffers, makes the unwinder load and gives the thread an alternate stack. on_crash then
 * needs just those buffers, its own stack and raw system calls. Other threads need their own
 * Install_signal_stack call, because an alternate stack belongs to one thread while the handlers
 * belong to the process.
 */
#include "platform/base/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace
{
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int max_frames = 128;

// Filled before the handler is installed; the handler only reads them.
char g_file_name[256];
char g_message[512];
// Set by the first crash and never cleared, since the process does not outlive the report.
std::atomic<bool> g_reporting{false};

// Owns one thread's alternate signal stack. The kernel must stop using the memory before it is
// unmapped, so the destructor disables the stack first.
struct SSignalStack
{
    void* memory = nullptr;
    size_t size = 0;

    ~SSignalStack()
    {
        if (!memory)
            return;
        stack_t disable = {};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(memory, size);
    }
};

thread_local SSignalStack t_signal_stack;

// Async-signal-safe output: no stdio, no allocation.
void put(int fd, const char* text)
{
    size_t length = strlen(text);
    while (length > 0)
    {
        ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Digits are collected lowest first and then reversed, padded with zeros to min_digits: 255 in
// base 16 with 4 digits collects f, f, 0, 0 and prints 00ff. The do loop makes 0 print as one
// digit. A 64-bit value takes at most 20 digits in base 10, so the buffers suffice for bases 10
// and 16.
void put_number(int fd, unsigned long long value, unsigned base, int min_digits)
{
    char digits[32];
    int count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 || count < min_digits);
    char text[34];
    int length = 0;
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
    put(fd, text);
}

const char* signal_name(int signal_number)
{
    switch (signal_number)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void copy_file(int to, const char* path)
{
    int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return;
    char buffer[4096];
    ssize_t got;
    // Copies in pieces, as a /proc file reports no size beforehand. A short or failed write ends
    // the copy, leaving a partial map in the report.
    while ((got = read(from, buffer, sizeof buffer)) > 0)
        if (write(to, buffer, static_cast<size_t>(got)) != got)
            break;
    close(from);
}

void write_report(int fd, int signal_number, const siginfo_t* info)
{
    put(fd, "crash report\nsignal: ");
    put_number(fd, static_cast<unsigned>(signal_number), 10, 1);
    put(fd, " ");
    put(fd, signal_name(signal_number));
    put(fd, "\nfault address: 0x");
    // Two hex digits a byte give addresses a fixed width, 16 digits with 8-byte pointers.
    put_number(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16, 2 * sizeof(void*));
    put(fd, "\nprocess id: ");
    put_number(fd, static_cast<unsigned long long>(getpid()), 10, 1);
    put(fd, "\nthread id: ");
    put_number(fd, static_cast<unsigned long long>(syscall(SYS_gettid)), 10, 1);
    put(fd, "\nbacktrace:\n");
    void* frames[max_frames];
    int count = backtrace(frames, max_frames);
    // This variant writes straight to the descriptor; backtrace_symbols would allocate, and the
    // crash may have happened inside the allocator.
    backtrace_symbols_fd(frames, count, fd);
    put(fd, "memory map:\n");
    copy_file(fd, "/proc/self/maps");
}

void on_crash(int signal_number, siginfo_t* info, void*)
{
    // A second thread that crashes meanwhile waits for the first to end the process.
    if (g_reporting.exchange(true))
        for (;;)
            pause();
    int fd = open(g_file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        write_report(fd, signal_number, info);
        close(fd);
    }
    // Printed even when the report file could not be opened.
    put(STDERR_FILENO, g_message);
    put(STDERR_FILENO, "\n");

    // Blocked while this handler runs, so the signal is taken, with its default action,
    // as soon as the handler returns (a fault would also come again on return).
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// Null counts as empty text. strncpy fills the rest with zeros, so a shorter text from a later
// call leaves no tail of the older one; the last byte is set because strncpy does not terminate a
// text that fills the space.
void copy_text(char* to, size_t size, const char* from)
{
    strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}
}

// Repeated calls on one thread keep the first stack and return true.
bool Install_signal_stack()
{
    if (t_signal_stack.memory)
        return true;
    // The system's suggested size comes on top of 64 KiB for the report's own buffers and the
    // unwinder; a failed sysconf adds 0. A suggestion of 8192 gives 73728 bytes.
    size_t size = 64 * 1024 + static_cast<size_t>(sysconf(_SC_SIGSTKSZ) > 0 ? sysconf(_SC_SIGSTKSZ) : 0);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, size);
        return false;
    }
    // Recorded only once the kernel has accepted the stack, so the destructor never disables or
    // frees one that was not installed.
    t_signal_stack.memory = memory;
    t_signal_stack.size = size;
    return true;
}

bool Install_crash_handler(const char* file_name, const char* message)
{
    copy_text(g_file_name, sizeof g_file_name, file_name);
    copy_text(g_message, sizeof g_message, message);
    // backtrace loads its unwinder on first use, which is not safe inside a handler.
    void* frame;
    backtrace(&frame, 1);
    // The result is not checked: without an alternate stack, SA_ONSTACK lets the handler run on
    // the thread's normal stack, which still serves for crashes other than stack overflow.
    Install_signal_stack();

    struct sigaction action = {};
    action.sa_sigaction = &on_crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    bool installed = true;
    for (int signal_number : crash_signals)
        installed = sigaction(signal_number, &action, nullptr) == 0 && installed;
    return installed;
}
