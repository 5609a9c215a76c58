#include "libzorvel/Utilities/LogManager.h"

#include <atomic>
#include <cstdio>

#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/Thread.h"
#include "platform/base/Thread.h"

namespace
{
std::atomic<CLogManager::TimeSource> g_time_source{nullptr};

time_t now()
{
    CLogManager::TimeSource source = g_time_source.load();
    return source ? source() : time(nullptr);
}

// The 24 characters of ctime as Windows writes them: the day of the month zero-padded.
void append_time_text(CDynamicBufferBase<char>& buffer, time_t when)
{
    tm local;
    localtime_r(&when, &local);
    char text[32];
    size_t length = strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    buffer.Append(text, static_cast<unsigned int>(length));
}

time_t local_midnight(time_t when)
{
    tm local;
    localtime_r(&when, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return mktime(&local);
}

bool is_relative(const std::string& path)
{
    return path.empty() || (path[0] != '/' && path[0] != '\\');
}
}

void CLogManager::Set_time_source(TimeSource source)
{
    g_time_source = source;
}

CLogManager::~CLogManager()
{
    if (m_file.Is_valid())
        m_file.Close();
}

void CLogManager::vprintf(unsigned char level, const char* source_file, unsigned int line, const char* function,
                          const char* format, va_list arguments)
{
    if (level > m_max_level)
        return;
    CDynamicBufferBase<char> text;
    append_time_text(text, now());
    text.Printf(" [pid=%d]%s(%u) %s(%u):", static_cast<int>(GetCurrentProcessId()), source_file, line, function,
                static_cast<unsigned>(level));
    text.Vprintf(format, arguments);
    text.Append_string("\r\n");
    // Queued in posting order on the log thread; the function object keeps the line.
    Get_thread()->Add_async_operation(Make_function_object(this, &CLogManager::S_log, text));
}

void CLogManager::Printf(unsigned char level, const char* source_file, unsigned int line, const char* function,
                         const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(level, source_file, line, function, format, arguments);
    va_end(arguments);
}

void CLogManager::Printf(unsigned char level, const char* source_file, unsigned int line, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(level, source_file, line, "?", format, arguments);
    va_end(arguments);
}

void CLogManager::S_log(CDynamicBufferBase<char> line)
{
    fputs(line.Get_data(), stdout);
    if (check_new_log_file() && m_file.Is_valid())
        m_file.Write(line.Get_data(), line.Get_length());
}

void CLogManager::Set_log_path(const char* directory)
{
    CCriticalGuard guard(m_directory_lock);
    m_log_directory = directory;
    if (m_day_stamp)
        m_day_stamp = 0;
}

void CLogManager::Reset_file()
{
    m_append = false;
    if (m_file.Is_valid())
        m_day_stamp = 0;
}

std::string CLogManager::file_name(const tm& date)
{
    std::string directory;
    {
        CCriticalGuard guard(m_directory_lock);
        directory = m_log_directory;
    }
    if (is_relative(directory))
        directory = CSystem::GetWorkingDirectory() + "/" + directory;

    char scratch[200];
    std::string name = directory + "/log";
    if (m_use_date)
    {
        snprintf(scratch, sizeof scratch, "_%d-%d-%d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
        name += scratch;
    }
    if (m_use_pid)
    {
        snprintf(scratch, sizeof scratch, "_%d", static_cast<int>(GetCurrentProcessId()));
        name += scratch;
    }
    return name + ".log";
}

bool CLogManager::check_new_log_file()
{
    time_t current = now();
    time_t today = local_midnight(current);
    if (today <= m_day_stamp)
        return true;
    m_day_stamp = today;
    if (m_file.Is_valid())
        m_file.Close();

    tm date;
    localtime_r(&current, &date);
    std::string name = file_name(date);
    CDirectory::mkdir_recursivly(CDirectory::Extract_file_path(name.c_str()).c_str());
    m_file = CAsyncFile(nullptr, name.c_str(), m_append ? "a" : "w");
    return m_file.Is_valid();
}
