// The shell's open and explore start the desktop's opener for the user: with the environment
// the user started the application with, not the one the application set for itself since.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/base/Process.h"
#include "platform/base/testing/RunTestAlone.h"
#include "platform/ui/CommonDialogs.h"

namespace
{
void Write_program(const std::string& path, const std::string& script)
{
    std::ofstream(path) << "#!/bin/sh\n" << script;
    chmod(path.c_str(), 0755);
}
}  // namespace

// Seen from this program started again with the one test, as the user starts the application:
// it takes the user's environment first thing, as main does, then makes the application's own
// settings (a plug-in's folder first on PATH, holding an opener of its own as /usr/bin does,
// and the image library's configuration; this layer defined NUMBER_OF_PROCESSORS where the
// user had none) and opens a folder. The user's opener, first on the user's PATH, prints what
// it got, into the output of the program started again.
TEST(ShellExecute, TheOpenerGetsTheEnvironmentTheUserStartedTheApplicationWith)
{
    constexpr const char* child_variable = "PLATFORM_UI_OPENER_CHILD";
    if (const char* folder = std::getenv(child_variable))
    {
        Keep_users_environment();
        const std::string plugin = std::string(folder) + "/plugin";
        setenv("PATH", (plugin + ":" + std::getenv("PATH")).c_str(), 1);
        setenv("MAGICK_CONFIGURE_PATH", "/application/magick", 1);
        ASSERT_NE(std::getenv("NUMBER_OF_PROCESSORS"), nullptr);
        const HINSTANCE opened = ShellExecuteA(nullptr, "explore", folder, nullptr, nullptr, SW_SHOWNORMAL);
        EXPECT_GT(reinterpret_cast<intptr_t>(opened), 32);
        return;
    }
    char pattern[] = "/tmp/shell_execute_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::filesystem::create_directories(folder + "/bin");
    std::filesystem::create_directories(folder + "/plugin");
    const std::string tell = "printf 'PATH=%s\\nMAGICK_CONFIGURE_PATH=%s\\nNUMBER_OF_PROCESSORS=%s\\n' \"$PATH\" "
                             "\"${MAGICK_CONFIGURE_PATH-(none)}\" \"${NUMBER_OF_PROCESSORS-(none)}\"\n";
    Write_program(folder + "/bin/xdg-open", "echo opener=user\n" + tell);
    Write_program(folder + "/plugin/xdg-open", "echo opener=plug-in folder\n" + tell);
    const std::string path = folder + "/bin:" + std::getenv("PATH");

    const struct
    {
        const char* magick;
        const char* processors;
    } cases[] = {{nullptr, nullptr}, {"/users/magick", "3"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.magick ? "the user's own settings" : "no settings of the user's");
        const auto [status, output] =
            Run_test_alone("ShellExecute.TheOpenerGetsTheEnvironmentTheUserStartedTheApplicationWith",
                           {{child_variable, folder.c_str()},
                            {"PATH", path.c_str()},
                            {"QT_QPA_PLATFORM", "offscreen"},
                            {"MAGICK_CONFIGURE_PATH", c.magick},
                            {"NUMBER_OF_PROCESSORS", c.processors}});
        EXPECT_EQ(status, 0) << output;
        const std::string seen[] = {"opener=user", "PATH=" + path,
                                    std::string("MAGICK_CONFIGURE_PATH=") + (c.magick ? c.magick : "(none)"),
                                    std::string("NUMBER_OF_PROCESSORS=") + (c.processors ? c.processors : "(none)")};
        for (const std::string& line : seen)
            EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << " not in:\n" << output;
    }
    std::filesystem::remove_all(folder);
}
