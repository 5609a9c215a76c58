// The process's console: standard output on the terminal, and the control handler that
// stops every looper of the process on Ctrl+C or when the terminal hangs up.
#pragma once

#include <cstdio>
#include <memory>

#include "libzorvel/Utilities/Singleton.h"

class CConsole : public CSingleton<CConsole, 128>
{
    friend class CSingleton<CConsole, 128>;

public:
    // Uses the process's terminal as its console: standard output is reopened on it and
    // the control handler installed. Without a terminal standard output stays as it is.
    void Alloc_console();
    // Removes the handler, leaves the console and closes the reopened stream, if any.
    void Free_console();
    void Set_console_handler();
    void Unset_console_handler();

    // The control handler shared with the loopers: Ctrl+C and hang-up stop all loopers
    // and count as handled; every other event is left to the next handler.
    static BOOL Console_ctrl_handler(DWORD event);

private:
    CConsole() = default;
    ~CConsole() override;

    struct SCloseStream
    {
        void operator()(FILE* stream) const { fclose(stream); }
    };

    // Standard output reopened on the terminal, closed when the console is freed.
    std::unique_ptr<FILE, SCloseStream> m_stream;
};
