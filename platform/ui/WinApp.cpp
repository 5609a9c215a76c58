// The application object.
#include <QApplication>

#include "platform/ui/Resource.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WinApp.h"

namespace
{
CWinApp* s_app = nullptr;
}

CWinApp::CWinApp(LPCSTR app_name) : m_pszAppName(app_name ? app_name : "Tessaloom")
{
    // AfxWinMain finds the program through this pointer, so the application object must exist
    // before that call, for instance as a global.
    s_app = this;
}

CWinApp::~CWinApp()
{
    // An application object constructed later has taken the pointer over; destroying the older one
    // must then leave it alone.
    if (s_app == this)
        s_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run()
{
    Ui_run_message_loop();
    return ExitInstance();
}

int CWinApp::ExitInstance() { return 0; }
void CWinApp::SetRegistryKey(LPCSTR key) { m_pszRegistryKey = key; }

CWinApp* AfxGetApp() { return s_app; }
CWnd* AfxGetMainWnd() { return s_app ? s_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetResourceHandle() { return GetModuleHandleA(nullptr); }
HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleA(nullptr); }

int AfxMessageBox(LPCSTR text, UINT type, UINT)
{
    CWnd* main = AfxGetMainWnd();
    return MessageBoxA(main ? main->m_hWnd : nullptr, text, s_app ? s_app->m_pszAppName : "Tessaloom", type);
}

int AfxWinMain(int argc, char** argv)
{
    // QApplication keeps a reference to argc for its whole life, so it gets a static copy and not
    // the parameter, which ends with this call.
    static int s_argc = argc;
    if (!QApplication::instance())
        new QApplication(s_argc, argv);  // lives until the process ends
    Ui_startup();
    if (!s_app)
        return -1;
    s_app->m_hInstance = AfxGetInstanceHandle();
    int code = s_app->InitInstance() ? s_app->Run() : s_app->ExitInstance();
    Ui_shutdown();
    return code;
}
