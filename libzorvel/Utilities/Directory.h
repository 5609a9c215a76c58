// Directory utilities.
#pragma once

class CDirectory
{
public:
    // Creates the directory and every missing parent; '\' and '/' both separate.
    // True when the directory exists afterwards.
    static bool mkdir_recursivly(const char* path);
};
