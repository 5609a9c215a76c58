// The process's registration of the "ZDialog" window class, and each thread's map from a
// window handle to the dialog that owns it, through which the class's procedure routes
// messages.
#pragma once

#include <map>

#include "libzorvel/Utilities/Singleton.h"
#include "platform/ui/WindowClass.h"

class CZDialog;

class CZUiManager : public CSingleton<CZUiManager, 128>
{
public:
    CZUiManager();
    ~CZUiManager() override;
    ATOM Get_class_atom() const { return m_atom; }

    static constexpr const char* class_name = "ZDialog";

private:
    ATOM m_atom;
};

class CZUiThreadManager : public CThreadSingleton<CZUiThreadManager, 128>
{
public:
    ~CZUiThreadManager() override;
    void Add_dialog(HWND hwnd, CZDialog* dialog) { m_dialogs[hwnd] = dialog; }
    void Remove_dialog(HWND hwnd) { m_dialogs.erase(hwnd); }
    // Null when no dialog of this thread has the window.
    CZDialog* Find_dialog(HWND hwnd) const;

private:
    std::map<HWND, CZDialog*> m_dialogs;  // owns neither windows nor dialogs
};
