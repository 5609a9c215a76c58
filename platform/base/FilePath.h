// Paths as the system calls take them, and cut into folder and name: the framework writes
// both '\' and '/' as separators, Linux knows only '/'.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

inline std::string Posix_path(const char* path)
{
    std::string converted(path ? path : "");
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

// Whether the path holds a '\': to Linux a character of a name, which Posix_path hands the
// system as a separator, so that the path would reach another file or folder than it names.
inline bool Path_holds_backslash(std::string_view path)
{
    return path.find('\\') != std::string_view::npos;
}

// Where a path splits into its folder and its name: the last separator of either kind,
// or npos.
inline size_t Last_separator(std::string_view path)
{
    return path.find_last_of("/\\");
}

// The part before the last separator; empty without one.
inline std::string Path_folder(std::string_view path)
{
    const size_t separator = Last_separator(path);
    return separator == std::string_view::npos ? std::string() : std::string(path.substr(0, separator));
}

// The folder, or "." (the working folder) where it is empty: a folder to open.
inline std::string Folder_or_current(std::string_view folder)
{
    return folder.empty() ? std::string(".") : std::string(folder);
}

// The path's folder, or "." where the path has none.
inline std::string Path_folder_or_current(std::string_view path)
{
    return Folder_or_current(Path_folder(path));
}

// The part after the last separator; the whole path without one.
inline std::string Path_name(std::string_view path)
{
    const size_t separator = Last_separator(path);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// Whether a step of the path, with either separator, is "..": a relative path that may
// lead out of the folder it is taken in.
inline bool Path_has_parent_step(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}
