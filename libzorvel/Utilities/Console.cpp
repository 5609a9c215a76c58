#include "libzorvel/Utilities/Console.h"

#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "platform/base/Console.h"

CConsole::~CConsole()
{
    if (m_stream)
        Free_console();
}

void CConsole::Alloc_console()
{
    // Reopening only on a terminal that is there: a failed reopen would close stdout.
    if (AllocConsole())
        m_stream = freopen(CONSOLE_OUTPUT_PATH, "w+", stdout);
    Set_console_handler();
}

void CConsole::Free_console()
{
    Unset_console_handler();
    FreeConsole();
    if (m_stream)
    {
        fclose(m_stream);
        m_stream = nullptr;
    }
}

void CConsole::Set_console_handler()
{
    SetConsoleCtrlHandler(&Console_ctrl_handler, TRUE);
}

void CConsole::Unset_console_handler()
{
    SetConsoleCtrlHandler(&Console_ctrl_handler, FALSE);
}

BOOL CConsole::Console_ctrl_handler(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    CLooperManager::Instance().Stop_all_loopers();
    return TRUE;
}
