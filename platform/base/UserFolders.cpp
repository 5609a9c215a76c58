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

std::string Get_state_folder()
{
    // A relative value is to be ignored, as the rules say.
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const std::string home = Get_home_folder();
    return home.empty() ? home : home + "/.local/state";
}
