#include "Tessaloom/Pallworth/Pallworth.h"

#include <string>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "libzorvel/Utilities/Console.h"
#include "libzorvel/Utilities/DumpUtil.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Looper/LooperManager.h"
#include "libzorvel/Utilities/Registry.h"
#include "libzorvel/Utilities/Updatee.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "platform/base/ComTypes.h"
#include "platform/ui/UiLoop.h"

namespace
{
constexpr const char* skin_description = "skin/skin.xml";
constexpr const char* registry_key = "Local AppWizard-Generated Applications";
constexpr const char* app_name = "Tessaloom";
constexpr unsigned char log_level = 128;

// Told on the thread that stopped the loopers: the UI thread's tick then ends its loops one
// by one, a box open at that moment first, until the main window's modal loop has ended.
// One quit per tick, and only while that loop runs, so that none is left over for a later
// loop.
class CStopAllObserver : public IThreadEndObserver
{
public:
    void Stop_work() override { Ui_set_tick(&CStopAllObserver::Tick, nullptr); }

    static bool Tick(void*)
    {
        const CWnd* main = AfxGetMainWnd();
        return !(main && (main->m_nFlags & WF_MODALLOOP));
    }
};

// The framework's own keys live in its registry store; the application key is made there so
// that it exists where the framework would look, and nothing reads or writes values under it.
void open_registry_key(const char* key, const char* app)
{
    CRegistryKey user, application;
    if (CRegistryManager::Instance().Open("HKEY_CURRENT_USER", user) == 0)
        user.Create_sub_key((std::string("Software\\") + key + "\\" + app).c_str(), application);
}
}

CPallworthApp::CPallworthApp() : CWinApp(app_name) {}

int CPallworthApp::Load_skin(const char* description)
{
    const int result = CZImageManager::Instance().LoadResourceInfoFile(description);
    CLogManager::Instance().Printf(log_level, "Pallworth", 47, "CPallworthApp::InitInstance",
                                   "resource loading result %d", result);
    return result;
}

void CPallworthApp::Connect_console_stop()
{
    static CStopAllObserver observer;  // lives to the end of the process
    CLooperManager::Instance().Set_stop_all_observer(&observer);
}

BOOL CPallworthApp::InitInstance()
{
    CDumpUtil::Register_crash_dump();
    Initialize_image_library();
    Load_skin(skin_description);
    CWinApp::InitInstance();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetRegistryKey(registry_key);
    open_registry_key(registry_key, m_pszAppName);
    // The UI thread's looper serves timers, queued calls and completions inside every loop
    // of the window layer, and installs the console's Ctrl+C and hang-up handler.
    CLooper::Instance();
    Connect_console_stop();

    CPallworthDlg& dialog = CPallworthDlg::Instance();
    m_pMainWnd = &dialog;
    dialog.Do_modal();
    // A stop asked from the console keeps ending loops until this one has ended.
    Ui_set_tick(nullptr, nullptr);

    CoUninitialize();
    return FALSE;
}
