// The running executable: its path, its file name and its folder.
#pragma once

#include <string>

class CSystem
{
public:
    // Full path of the program that started the process (not of the framework library).
    static std::string Get_executable_filepath();
    static std::string Get_executable_filename();
    // The executable's folder without a trailing separator; not the current directory.
    // Relative data paths of the application resolve against it.
    static std::string GetWorkingDirectory();
};
