/*
 * Registers the dialogs' window class under the library's own instance and finds a thread's dialog
 * by window handle; a handle missing from that thread's map gives null, which the window procedure
 * answers with default handling.
 */
#include "libzorvel/ui/ZUiManager.h"

#include "libzorvel/Utilities/ModuleEntry.h"
#include "libzorvel/ui/ZDialog.h"

CZUiManager::CZUiManager()
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = &CZDialog::Dialog_window_proc;
    wc.hInstance = Get_libzorvel_dll_instance();
    wc.lpszClassName = class_name;
    m_atom = RegisterClassExA(&wc);
}

CZUiManager::~CZUiManager() { UnregisterClassA(MAKEINTATOM(m_atom), Get_libzorvel_dll_instance()); }

CZUiThreadManager::~CZUiThreadManager() { m_dialogs.clear(); }

CZDialog* CZUiThreadManager::Find_dialog(HWND hwnd) const
{
    auto it = m_dialogs.find(hwnd);
    return it == m_dialogs.end() ? nullptr : it->second;
}
