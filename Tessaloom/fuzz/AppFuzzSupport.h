// What the application's fuzz targets share: the window layer started offscreen with the
// process's home and configuration in a folder of its own, and every prompt answered at once.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/ui/Prompt.h"
#include "platform/ui/tests/UiTestSupport.h"

#include "LeakSuppressions.h"

// What the font library and Qt set up once and keep for the life of the process, named by
// the functions that set it up, as scripts/sanitizers has them. Those functions lie above
// the font library's frames, which have no frame pointers: every allocation's stack is
// unwound whole to reach them. (One definition per target: each includes this header from
// its one source.)
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return LEAK_SUPPRESSIONS; }
extern "C" __attribute__((used)) const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace fuzz
{
// Cancels message boxes and file dialogs: a fuzz input never waits for a user.
class CCancellingAnswerer : public IPromptAnswerer
{
public:
    void Prompt_shown(CPrompt& prompt) override
    {
        prompt.Answer(prompt.Get_kind() == EPromptKind::message_box ? IDCANCEL : 0);
    }
};

// Starts the window layer once, the home and configuration folders below the temporary folder.
inline void Start_ui()
{
    static bool started = [] {
        const char* temporary = getenv("TMPDIR");
        const std::string home = std::string(temporary && *temporary ? temporary : "/tmp") + "/tessaloom-fuzz-home-" +
                                 std::to_string(getpid());
        mkdir(home.c_str(), 0700);
        Ui_test_start();
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        static CCancellingAnswerer answerer;
        Set_prompt_answerer(&answerer);
        return true;
    }();
    (void)started;
}

// Runs what the input queued on the UI thread (loaders' results, timers due now).
inline void Run_queued() { Ui_test_run_until([] { return false; }, 0); }
}
