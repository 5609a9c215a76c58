#include "libzorvel/Utilities/LogManager.h"

#include <cstdio>
#include <cstring>

#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/Thread.h"
#include "platform/base/CrtErrno.h"
#include "platform/base/Thread.h"
#include "platform/base/UserFolders.h"

namespace
{
constexpr size_t time_text_length = 24;
constexpr size_t line_room = 1024;  // most lines format on the stack in one go
// A batch buffer that grew past this for a burst is given back once written.
constexpr size_t kept_batch_capacity = 1 << 20;

std::atomic<CLogManager::TimeSource> g_time_source{nullptr};

time_t now()
{
    CLogManager::TimeSource source = g_time_source.load();
    return source ? source() : time(nullptr);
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

// The time text of the last second a thread logged in: converting the time takes the C
// library's time-zone lock, and lines come many to a second.
struct STimeText
{
    time_t when = -1;
    char text[time_text_length + 1];
};
thread_local STimeText t_time_text;
}

void CLogManager::Format_time(time_t when, char* text)
{
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm local;
    localtime_r(&when, &local);
    // Formatted with room for any field, then cut to the fixed width: only a year past 9999
    // is wider, and it is cut, never overrun.
    char wide[80];
    snprintf(wide, sizeof wide, "%s %s %02d %02d:%02d:%02d %04d", days[local.tm_wday % 7], months[local.tm_mon % 12],
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    const size_t length = strnlen(wide, time_text_length);
    memcpy(text, wide, length);
    text[length] = '\0';
}

void CLogManager::Set_time_source(TimeSource source)
{
    g_time_source = source;
    t_time_text.when = -1;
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
    time_t when = now();
    if (when != t_time_text.when)
    {
        Format_time(when, t_time_text.text);
        t_time_text.when = when;
    }

    char stack[line_room];
    int head = snprintf(stack, sizeof stack, "%s [pid=%d]%s(%u) %s(%u):", t_time_text.text, m_pid, source_file, line,
                        function, static_cast<unsigned>(level));
    if (head < 0)
        return;
    va_list attempt;
    va_copy(attempt, arguments);
    size_t used = static_cast<size_t>(head) < sizeof stack ? static_cast<size_t>(head) : sizeof stack - 1;
    int body = vsnprintf(stack + used, sizeof stack - used, format, attempt);
    va_end(attempt);
    if (body < 0)
        return;
    size_t length = static_cast<size_t>(head) + static_cast<size_t>(body);
    if (length + 2 < sizeof stack)
    {
        stack[length] = '\r';
        stack[length + 1] = '\n';
        queue(stack, length + 2);
        return;
    }
    // Too long for the stack: formatted again at its full size.
    std::string text(length, '\0');
    snprintf(text.data(), length + 1, "%s [pid=%d]%s(%u) %s(%u):", t_time_text.text, m_pid, source_file, line,
             function, static_cast<unsigned>(level));
    vsnprintf(text.data() + head, length - static_cast<size_t>(head) + 1, format, arguments);
    text += "\r\n";
    queue(text.data(), text.size());
}

void CLogManager::queue(const char* text, size_t length)
{
    bool post;
    {
        CCriticalGuard guard(m_queue_lock);
        m_queued.append(text, length);
        post = !m_write_posted;
        m_write_posted = true;
    }
    if (post)
        post_write();
}

void CLogManager::post_write()
{
    // One call per batch: everything queued until it runs goes out with it.
    Get_thread()->Add_async_operation(CFunctionObject(new CStaticFunctionObject1<void*>(&T_write, this)));
}

void CLogManager::T_write(void* self)
{
    static_cast<CLogManager*>(self)->S_log();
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

void CLogManager::S_log()
{
    bool reset, path_changed;
    {
        CCriticalGuard guard(m_queue_lock);
        m_writing.swap(m_queued);
        m_write_posted = false;
        reset = m_reset_requested;
        path_changed = m_path_changed;
        m_reset_requested = m_path_changed = false;
    }
    // A request applies before the batch it came with: a line queued after it must land
    // in the new file; lines queued before it in the same batch land there too.
    if (reset)
    {
        m_append = false;
        if (m_file.Is_valid())
            m_day_stamp = 0;
    }
    if (path_changed)
        m_day_stamp = 0;
    if (m_writing.empty())
        return;

    fwrite(m_writing.data(), 1, m_writing.size(), stdout);
    if (check_new_log_file() && m_file.Is_valid())
        m_file.Write(m_writing.data(), static_cast<unsigned int>(m_writing.size()));
    if (m_writing.capacity() > kept_batch_capacity)
        std::string().swap(m_writing);
    else
        m_writing.clear();
}

void CLogManager::Set_log_path(const char* directory)
{
    bool post;
    {
        CCriticalGuard guard(m_queue_lock);
        m_log_directory = directory;
        m_path_changed = true;
        post = !m_write_posted;
        m_write_posted = true;
    }
    if (post)
        post_write();
}

void CLogManager::Reset_file()
{
    // Applied on the log thread, which alone touches the file.
    bool post;
    {
        CCriticalGuard guard(m_queue_lock);
        m_reset_requested = true;
        post = !m_write_posted;
        m_write_posted = true;
    }
    if (post)
        post_write();
}

std::string CLogManager::file_name(const std::string& directory, const tm& date)
{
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

int CLogManager::open_log_file(const std::string& directory, const tm& date)
{
    const std::string name = file_name(directory, date);
    CDirectory::mkdir_recursivly(CDirectory::Extract_file_path(name.c_str()).c_str());
    m_file = CAsyncFile(static_cast<IFileCallback*>(nullptr));
    return m_file.Open(name.c_str(), m_append ? "a" : "w");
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
    std::string directory;
    {
        CCriticalGuard guard(m_queue_lock);
        directory = m_log_directory;
    }
    int error;
    if (!is_relative(directory))
        error = open_log_file(directory, date);
    else if ((error = open_log_file(CSystem::GetWorkingDirectory() + "/" + directory, date)) != 0)
    {
        // An installed program's folder is seldom writable: its log then goes below the
        // user's state folder, in a folder named after the program.
        const std::string state = Get_state_folder();
        const size_t own = directory.compare(0, 2, "./") == 0 ? 2 : 0;
        if (!state.empty())
            error = open_log_file(state + "/" + CSystem::Get_executable_filename() + "/" + directory.substr(own), date);
    }
    // A process out of descriptors gets them back: the next batch tries again, not the
    // next day.
    if (error == CRT_EMFILE || error == CRT_ENFILE)
        m_day_stamp = 0;
    return error == 0;
}
