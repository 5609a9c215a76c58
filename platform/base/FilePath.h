// Paths as the system calls take them: the framework writes both '\' and '/' as
// separators, Linux knows only '/'.
#pragma once

#include <algorithm>
#include <string>

inline std::string Posix_path(const char* path)
{
    std::string converted(path ? path : "");
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}
