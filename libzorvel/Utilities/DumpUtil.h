// The crash report of the process.
#pragma once

class CDumpUtil
{
public:
    // Installs the process-wide crash handler: a crash writes "dmp.dmp" in the current
    // directory, tells the user and ends the process. Called once at start-up.
    static void Register_crash_dump();
};
