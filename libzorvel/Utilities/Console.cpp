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
    {
        // freopen reuses standard output's stream (closing it itself when it fails): a
        // stream already held is that same one, and must not be closed here.
        (void)m_stream.release();
        m_stream.reset(freopen(CONSOLE_OUTPUT_PATH, "w+", stdout));
    }
    Set_console_handler();
}

void CConsole::Free_console()
{
    Unset_console_handler();
    FreeConsole();
    m_stream.reset();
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
