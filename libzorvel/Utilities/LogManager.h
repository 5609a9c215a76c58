// The process log. Lines are filtered and formatted on the calling thread and written
// on a thread of the log's own: to standard output and appended to the day's log file.
#pragma once

#include <ctime>
#include <string>

#include "libzorvel/Utilities/AsyncFile.h"
#include "libzorvel/Utilities/DynamicBuffer.h"
#include "libzorvel/Utilities/Singleton.h"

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
    void Set_use_pid(bool use_pid) { m_use_pid = use_pid; }
    void Set_use_date(bool use_date) { m_use_date = use_date; }
    // A relative directory resolves against the executable's folder.
    void Set_log_path(const char* directory);
    void Reset_file();

    void S_log(CDynamicBufferBase<char> line);

    // Where the log reads the time; tests put a clock of their own here.
    typedef time_t (*TimeSource)();
    static void Set_time_source(TimeSource source);

private:
    CLogManager() = default;
    ~CLogManager() override;

    void vprintf(unsigned char level, const char* source_file, unsigned int line, const char* function,
                 const char* format, va_list arguments);
    bool check_new_log_file();
    std::string file_name(const tm& date);

    time_t m_day_stamp = 0;
    bool m_append = true;
    CAsyncFile m_file;
    volatile unsigned char m_max_level = 128;
    std::string m_log_directory = "./log";
    bool m_use_pid = true;
    bool m_use_date = true;
    CCritical m_directory_lock;  // Set_log_path against a file switch
};

// The log line of a call site: LOG_PRINTF(254, "Utilities\\Looper\\clooperimplwindows",
// "CLooper::CLooper", "cannot create window %u", error).
#define LOG_PRINTF(level, source_file, function, ...) \
    CLogManager::Instance().Printf(level, source_file, __LINE__, function, __VA_ARGS__)
