// Menus: loaded from menu templates, popups, modified, enabled and greyed, and tracked as popup
// menus that send or return the chosen command.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Wnd.h"

// Declares the Win32 menu calls with the flags they take, and wraps a menu handle in CMenu, most
// of whose methods forward to the global call of the same name with m_hMenu as the first argument.
// A wrapper gets its handle through Attach, directly or from CreateMenu and CreatePopupMenu, after
// which entries can be added and the menu tracked. The destructor runs DestroyMenu, so the
// wrapper's lifetime matters to the menu it holds.
constexpr UINT MF_STRING = 0, MF_ENABLED = 0, MF_UNCHECKED = 0, MF_BYCOMMAND = 0, MF_GRAYED = 0x1,
               MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_END = 0x80,
               MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800;
// The zero-valued flags only name defaults and cannot be tested with &. Left alignment, for
// example, is the absence of both TPM_CENTERALIGN and TPM_RIGHTALIGN.
constexpr UINT TPM_LEFTBUTTON = 0, TPM_LEFTALIGN = 0, TPM_TOPALIGN = 0, TPM_RIGHTBUTTON = 0x2,
               TPM_CENTERALIGN = 0x4, TPM_RIGHTALIGN = 0x8, TPM_BOTTOMALIGN = 0x20,
               TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
// With MF_POPUP in flags, id_or_popup carries a submenu's HMENU cast to an integer instead of a
// command id. Hence UINT_PTR: a 64-bit handle does not fit in a UINT.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_GRAYED / MF_DISABLED), or -1 for no such item.
UINT EnableMenuItem(HMENU menu, UINT id, UINT enable);
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int max_count, UINT flags);
// With TPM_RETURNCMD: the chosen command, 0 for none. Otherwise TRUE when a command was
// chosen, which is then posted to the owner as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

class CMenu
{
public:
    HMENU m_hMenu = nullptr;

    CMenu() = default;
    // Copying is deleted because two wrappers around one handle would each destroy it.
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    virtual ~CMenu() { DestroyMenu(); }

    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    // A wrapper kept with the menu until the menu is destroyed.
    static CMenu* FromHandle(HMENU menu);
    BOOL Attach(HMENU menu);
    HMENU Detach();

    // The :: is needed here and in the forwarders below; without it the name would find the member
    // itself, which hides the global function.
    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    // The defaults let a separator be added with its flag alone, as AppendMenu(MF_SEPARATOR).
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::AppendMenuA(m_hMenu, flags, id, text); }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::InsertMenuA(m_hMenu, position, flags, id, text); }
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::ModifyMenuA(m_hMenu, position, flags, id, text); }
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
    // A missing item comes back as -1 in a UINT, that is 0xFFFFFFFF, so compare with that value
    // and not with "less than zero".
    UINT EnableMenuItem(UINT id, UINT enable) { return ::EnableMenuItem(m_hMenu, id, enable); }
    UINT CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    // The result comes from FromHandle and is kept with the submenu, so callers must not delete
    // it.
    CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    std::string GetMenuString(UINT id, UINT flags) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
};
