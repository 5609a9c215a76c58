// The process log. Lines are filtered and formatted on the calling thread and written
// on a thread of the log's own: to standard output and appended to the day's log file.
//
// Code logs one way: LOG_PRINTF(level, log_source, "CClass::Method", format, ...), with
// log_source a constant of the file naming it as the log shows it
// ("Utilities\\ResourceManager\\ResourceManager"); the line is the call's own. A line whose
// place is a fixed part of the message calls Printf with a named line constant instead.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "libzorvel/Utilities/AsyncFile.h"
#include "libzorvel/Utilities/Singleton.h"
#include "platform/base/Thread.h"

class CLogManager : public CSeparateThreadSingleton<CLogManager, 255>
{
    friend class CSeparateThreadSingleton<CLogManager, 255>;

public:
    // Smaller levels are more important; a line is written when its level is at most the
    // maximum (128 by default).
    void Printf(unsigned char level, const char* source_file, unsigned int line, const char* function,
                const char* format, ...) __attribute__((format(printf, 6, 7)));
    // The same line with "?" in the function's place.
    void Printf(unsigned char level, const char* source_file, unsigned int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    void Set_max_log_level(unsigned char level) { m_max_level = level; }
    unsigned char Get_max_log_level() const { return m_max_level; }
    void Set_use_pid(bool use_pid) { m_use_pid = use_pid; }
    void Set_use_date(bool use_date) { m_use_date = use_date; }
    // A relative directory resolves against the executable's folder; where that cannot be
    // written, against the program's folder below the user's state folder
    // ($XDG_STATE_HOME/<program>, by default ~/.local/state/<program>). Takes effect with
    // the next line written.
    void Set_log_path(const char* directory);
    // The next line written empties the file and starts it afresh, and every later file is
    // opened emptied too.
    void Reset_file();

    // On the log thread: writes every line queued so far, as one write to standard output
    // and one to the file.
    void S_log();

    // Where the log reads the time; tests put a clock of their own here.
    typedef time_t (*TimeSource)();
    static void Set_time_source(TimeSource source);

    // The 24 characters of ctime, day zero-padded, always in English whatever the
    // process's locale; text must hold 25.
    static void Format_time(time_t when, char* text);

private:
    CLogManager() = default;
    ~CLogManager() override;

    void vprintf(unsigned char level, const char* source_file, unsigned int line, const char* function,
                 const char* format, va_list arguments);
    void queue(const char* text, size_t length);
    // Queues S_log on the log thread; called by whoever found no write posted.
    void post_write();
    static void T_write(void* self);
    // Opens the file of the day in a relative log directory beside the executable or,
    // where that cannot be written, below the user's state folder.
    bool check_new_log_file();
    // 0, or the error number of the failed open.
    int open_log_file(const std::string& directory, const tm& date);
    std::string file_name(const std::string& directory, const tm& date);

    // Kept by the log thread alone.
    time_t m_day_stamp = 0;
    bool m_append = true;
    CAsyncFile m_file;
    std::string m_writing;  // the batch being written

    // Asked once: the process id is a system call on every line otherwise.
    const int m_pid = static_cast<int>(GetCurrentProcessId());
    std::atomic<unsigned char> m_max_level{128};
    std::atomic<bool> m_use_pid{true};
    std::atomic<bool> m_use_date{true};

    // Lines and requests waiting for the log thread, in the order they were made.
    CCritical m_queue_lock;
    std::string m_queued;
    bool m_write_posted = false;
    bool m_reset_requested = false;
    bool m_path_changed = false;
    std::string m_log_directory = "./log";
};

// The log line of a call site, with the call's own line number.
#define LOG_PRINTF(level, source_file, function, ...) \
    CLogManager::Instance().Printf(level, source_file, __LINE__, function, __VA_ARGS__)
