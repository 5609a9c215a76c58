// The application object: starts the program and runs the main window modally; the program
// ends when the main window does.
#pragma once

#include "platform/ui/WinApp.h"

class CPallworthApp : public CWinApp
{
public:
    CPallworthApp();

    // Always FALSE: the modal main window is the whole run.
    BOOL InitInstance() override;

    // Reads the skin description (relative to the executable's folder) and logs the result;
    // a skin that cannot be read leaves the windows without images. 0 or 9.
    static int Load_skin(const char* description);
    // Ctrl+C and a hang-up of the terminal end the UI thread's loops, and so the program,
    // through the framework's stop of all loopers. Idempotent.
    static void Connect_console_stop();
};
