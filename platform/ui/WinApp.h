// The application object and the program's entry into the window layer.
#pragma once

#include "platform/ui/Wnd.h"

HINSTANCE AfxGetResourceHandle();

class CWinApp
{
public:
    explicit CWinApp(LPCSTR app_name = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    virtual BOOL InitInstance();
    // The main message loop, until WM_QUIT; returns ExitInstance's code.
    virtual int Run();
    virtual int ExitInstance();
    // The application's registry key; kept, read by nothing.
    void SetRegistryKey(LPCSTR key);
    // An icon of the program's resources (shared: never destroyed by the caller).
    HICON LoadIcon(UINT id) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(id)); }
    HICON LoadIcon(LPCSTR name) const { return ::LoadIconA(AfxGetResourceHandle(), name); }

    CWnd* m_pMainWnd = nullptr;  // not owned: the window that InitInstance runs
    LPCSTR m_pszAppName;
    LPCSTR m_pszRegistryKey = nullptr;
    HINSTANCE m_hInstance = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
// The message box of the application: its name as caption.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT help_id = 0);
// The program's entry: starts the UI on this thread, runs InitInstance and then Run when it
// returned TRUE, else ExitInstance.
int AfxWinMain(int argc, char** argv);
