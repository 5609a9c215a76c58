#include "platform/base/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string Get_home_folder()
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

namespace
{
// The variable's folder where it is an absolute path (a relative value is to be ignored, as the
// rules say), else the one below the home folder; empty when there is no home.
std::string base_folder(const char* variable, const char* below_home)
{
    const char* folder = getenv(variable);
    if (folder && folder[0] == '/')
        return folder;
    const std::string home = Get_home_folder();
    return home.empty() ? home : home + below_home;
}
}

std::string Get_config_folder()
{
    return base_folder("XDG_CONFIG_HOME", "/.config");
}

std::string Get_state_folder()
{
    return base_folder("XDG_STATE_HOME", "/.local/state");
}
