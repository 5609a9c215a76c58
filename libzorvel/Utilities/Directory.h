// Paths and directories. Both '/' and '\' separate the levels of a path.
#pragma once

#include <string>

class CDirectory
{
public:
    // The part after the last separator: the whole path when it has none, empty when the
    // path ends with one.
    static std::string ExtractFileName(const char* path);
    // The part before the last separator, without it: empty when the path has none or its
    // only separator is its first character.
    static std::string Extract_file_path(const char* path);

    // Creates every level of the path. True only when the whole path was created just now:
    // false for an existing path, one ending with a separator and the empty path.
    static bool mkdir_recursivly(const char* path);
    // Deletes a directory with everything in it. Symbolic links are removed, never
    // followed. On a failure the entries removed before it stay removed, the directory
    // stays, and errno tells the cause.
    static bool rmdir_recursivly(const char* path);
};
