#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/tests/LogTestSupport.h"
#include "libzorvel/tests/SanitizerBuild.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/TestSupport.h"

namespace
{
std::string Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Waits until the file holds the given number of lines; returns what it holds then.
std::string Lines_written(const std::string& path, size_t lines)
{
    std::string content;
    Log_cycles_until([&] {
        content = Read(path);
        size_t count = 0;
        for (size_t at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at + 2))
            ++count;
        return count >= lines;
    });
    return content;
}

std::string Today_file(const std::string& folder, time_t when)
{
    tm date;
    localtime_r(&when, &date);
    char name[64];
    snprintf(name, sizeof name, "log_%d-%d-%d_%d.log", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday,
             static_cast<int>(getpid()));
    return folder + "/" + name;
}

std::string Today_file(const CTempFolder& folder, time_t when)
{
    return Today_file(folder.Path(), when);
}

time_t g_fake_now = 0;
time_t Fake_now()
{
    return g_fake_now;
}

// A fixed time zone and a fixed clock, so that dates and midnights are known.
class LogManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Lines an earlier test queued go where they were headed, under the real clock: a
        // path or clock set while they wait would take them into this test's file.
        Run_on_log_thread([] {});
        setenv("TZ", "UTC", 1);
        tzset();
        g_fake_now = 1704067195;  // Sun Dec 31 23:59:55 2023 UTC
        CLogManager::Set_time_source(&Fake_now);
        CLogManager& log = CLogManager::Instance();
        log.Set_max_log_level(128);
        log.Set_use_pid(true);
        log.Set_use_date(true);
        log.Set_log_path(m_folder.Path().c_str());
    }
    void TearDown() override { CLogManager::Set_time_source(nullptr); }

    CTempFolder m_folder;
};
}

TEST_F(LogManagerTest, WritesLinesAtTheMaximumLevelInTheFixedForm)
{
    CLogManager& log = CLogManager::Instance();
    log.Printf(254, "Utilities\\Looper\\clooperimplwindows", 37, "CLooper::CLooper", "dropped %d", 1);
    log.Printf(128, "Pallworth", 12, "CPallworthApp::InitInstance", "skin loaded: %d", 0);
    log.Printf(255, "Utilities\\LogManager", 1, "CLogManager::S_log", "dropped too");
    std::string content = Lines_written(Today_file(m_folder, g_fake_now), 1);
    EXPECT_EQ(content, "Sun Dec 31 23:59:55 2023 [pid=" + std::to_string(getpid()) +
                           "]Pallworth(12) CPallworthApp::InitInstance(128):skin loaded: 0\r\n");
}

TEST_F(LogManagerTest, DayOfMonthIsZeroPaddedAsWindowsWritesIt)
{
    g_fake_now = 1704240000;  // Wed Jan 03 00:00:00 2024 UTC
    CLogManager::Instance().Printf(1, "a", 1, "f", "x");
    std::string content = Lines_written(Today_file(m_folder, g_fake_now), 1);
    EXPECT_EQ(content.substr(0, 30), "Wed Jan 03 00:00:00 2024 [pid=");
}

TEST_F(LogManagerTest, TimeTextKeepsItsWidthPastTheYear9999)
{
    // A clock gone wrong must not write past the 25 bytes the caller gave.
    char text[32];
    memset(text, 'x', sizeof text);
    CLogManager::Format_time(253402300800, text);  // Sat Jan 01 00:00:00 10000 UTC
    EXPECT_STREQ(text, "Sat Jan 01 00:00:00 1000");
    EXPECT_EQ(text[25], 'x');
}

TEST_F(LogManagerTest, StartsANewFileAtTheFirstLineAfterMidnight)
{
    CLogManager& log = CLogManager::Instance();
    g_fake_now = 1704067199;  // 23:59:59
    log.Printf(128, "a", 1, "f", "last of the year");
    time_t before = g_fake_now;
    Lines_written(Today_file(m_folder, before), 1);
    g_fake_now = 1704067201;  // 00:00:01 the next day
    log.Printf(128, "a", 2, "f", "first of the year");
    std::string second = Lines_written(Today_file(m_folder, g_fake_now), 1);
    EXPECT_NE(second.find("first of the year"), std::string::npos);
    std::string first = Read(Today_file(m_folder, before));
    EXPECT_NE(first.find("last of the year"), std::string::npos);
    EXPECT_EQ(first.find("first of the year"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(m_folder / ("log_2024-1-1_" + std::to_string(getpid()) + ".log")));
}

TEST_F(LogManagerTest, WithoutDateAndPidTheFileIsLogDotLog)
{
    CLogManager& log = CLogManager::Instance();
    log.Set_use_date(false);
    log.Set_use_pid(false);
    log.Set_log_path((m_folder / "nested/deeper").c_str());  // created at the next line
    log.Printf(128, "a", 1, "f", "plain");
    std::string content = Lines_written(m_folder / "nested/deeper/log.log", 1);
    EXPECT_NE(content.find("plain"), std::string::npos);
}

TEST_F(LogManagerTest, ResetFileEmptiesTheFileAtTheNextLine)
{
    CLogManager& log = CLogManager::Instance();
    std::string path = Today_file(m_folder, g_fake_now);
    log.Printf(128, "a", 1, "f", "old");
    Lines_written(path, 1);
    log.Reset_file();
    log.Printf(128, "a", 2, "f", "new");
    std::string content = Lines_written(path, 1);
    EXPECT_EQ(content.find("old"), std::string::npos);
    EXPECT_NE(content.find("new"), std::string::npos);
}

TEST_F(LogManagerTest, LinesFromManyThreadsAreNeitherLostNorTorn)
{
    constexpr int threads = 4, lines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                CLogManager::Instance().Printf(128, "w", 1, "f", "writer %d line %d end", t, i);
        });
    for (std::thread& writer : writers)
        writer.join();
    std::string content = Lines_written(Today_file(m_folder, g_fake_now), threads * lines);

    std::set<std::string> seen;
    std::istringstream stream(content);
    std::string line;
    while (std::getline(stream, line))
    {
        ASSERT_EQ(line.back(), '\r');
        size_t at = line.find("):writer ");
        ASSERT_NE(at, std::string::npos) << line;
        seen.insert(line.substr(at + 2));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(seen.count("writer " + std::to_string(t) + " line " + std::to_string(lines - 1) + " end\r"), 1u);
}

namespace
{
// A German time locale: the system's when it has one, else one that localedef builds into a
// folder of the test program's own, once a process, removed at exit; the build tree may be
// read-only. Only its time category is built (copied from de_DE), which takes a second or two
// where a whole locale takes a minute. Sets the folder to use as LOCPATH ("" for the
// system's); returns why there is none, "" when there is.
std::string German_time_locale(std::string* locpath)
{
    *locpath = "";
    const std::string saved = setlocale(LC_TIME, nullptr);
    const bool installed = setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
    setlocale(LC_TIME, saved.c_str());
    if (installed)
        return "";
    static const CTempFolder folder;
    static const std::string missing = [] {
        if (folder.Path().empty())
            return std::string("no temporary folder to build it in");
        const std::string definition = folder / "de_DE-time";
        std::ofstream(definition) << "LC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n";
        // -c: the other categories are left out on purpose, which localedef warns about.
        const std::string compile =
            "localedef -c -i '" + definition + "' -f UTF-8 '" + (folder / "de_DE.UTF-8") + "' >/dev/null 2>&1";
        const int status = std::system(compile.c_str());
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            return std::string("localedef is missing (Debian's libc-bin)");
        if (!std::filesystem::exists(folder / "de_DE.UTF-8/LC_TIME"))
            return std::string("localedef could not build it from de_DE (Debian's locales package)");
        return std::string();
    }();
    if (missing.empty())
        *locpath = folder.Path();
    return missing;
}
}

TEST_F(LogManagerTest, TimeTextStaysEnglishUnderAnotherLocale)
{
    std::string locpath;
    const std::string missing = German_time_locale(&locpath);
    if (!missing.empty())
        GTEST_SKIP() << "no German locale: none is installed, and " << missing;
    const char* old_path = getenv("LOCPATH");
    std::string saved_path = old_path ? old_path : "";
    std::string saved_locale = setlocale(LC_TIME, nullptr);
    if (!locpath.empty())
        setenv("LOCPATH", locpath.c_str(), 1);
    ASSERT_NE(setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);
    char german[64];
    tm date{};
    date.tm_wday = 0;
    date.tm_mon = 11;
    strftime(german, sizeof german, "%a %b", &date);

    CLogManager::Instance().Printf(128, "a", 1, "f", "x");
    std::string content = Lines_written(Today_file(m_folder, g_fake_now), 1);

    setlocale(LC_TIME, saved_locale.c_str());
    if (old_path)
        setenv("LOCPATH", saved_path.c_str(), 1);
    else
        unsetenv("LOCPATH");
    EXPECT_STREQ(german, "So Dez");  // the locale did take
    EXPECT_EQ(content.substr(0, 30), "Sun Dec 31 23:59:55 2023 [pid=");
}

TEST_F(LogManagerTest, AFileThatFoundNoDescriptorIsOpenedWithTheNextBatch)
{
    if (address_sanitizer_build)
        GTEST_SKIP() << out_of_descriptors_under_type_checks;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CLogManager& log = CLogManager::Instance();
            std::vector<int> taken = Take_descriptors_but(0);
            log.Printf(128, "a", 1, "f", "while full");
            Run_on_log_thread([] {});  // that batch has gone, to standard output only
            Close_descriptors(taken);
            log.Printf(128, "a", 2, "f", "once free");
            std::string content = Lines_written(Today_file(m_folder, g_fake_now), 1);
            exit(content.find("once free") != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// An installed program's folder is seldom writable: its log then goes below the user's state
// folder rather than nowhere. Beside the executable the test program is itself a file, so a
// folder below its name cannot be made there, not even by root.
TEST_F(LogManagerTest, RelativeFolderThatCannotBeWrittenLogsBelowTheStateFolder)
{
    struct SCase
    {
        const char* state_home;  // null: unset
        const char* expected;    // below the test's folder
    };
    const SCase cases[] = {
        {"state", "state"},
        {nullptr, "home/.local/state"},
        {"relative/state", "home/.local/state"},  // a relative value does not count
    };
    const std::string program = CSystem::Get_executable_filename();
    ASSERT_TRUE(std::filesystem::is_regular_file(CSystem::GetWorkingDirectory() + "/" + program));
    const char* old_home = getenv("HOME");
    const char* old_state = getenv("XDG_STATE_HOME");
    const std::string saved_home = old_home ? old_home : "", saved_state = old_state ? old_state : "";
    CLogManager& log = CLogManager::Instance();
    int line = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        setenv("HOME", (m_folder / "home").c_str(), 1);
        if (c.state_home)
            setenv("XDG_STATE_HOME", c.state_home[0] == 'r' ? c.state_home : (m_folder / c.state_home).c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        // A folder of each case's own: the file of another case must not count as written.
        const std::string relative = program + "/log" + std::to_string(++line);
        log.Set_log_path(relative.c_str());
        const std::string text = "case " + std::to_string(line);
        log.Printf(128, "a", line, "f", "%s", text.c_str());
        const std::string folder = m_folder / c.expected;
        std::string content = Lines_written(Today_file(folder + "/" + program + "/" + relative, g_fake_now), 1);
        EXPECT_NE(content.find(text), std::string::npos);
    }
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    if (old_state)
        setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}
