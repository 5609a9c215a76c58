// One icon in the desktop's notification area: states (an icon and a tip each) to switch
// between, balloon messages, a context menu on a click, and notifications of state changes
// and clicks. The icon's hidden window receives the tray's messages; icons live on the thread
// that runs those messages.
#pragma once

#include <map>
#include <string>

#include "platform/ui/ShellNotify.h"
#include "platform/ui/WindowClass.h"

class INotifyIconCallback
{
public:
    virtual ~INotifyIconCallback() = default;
    virtual void State_changed(int old_state, int new_state) = 0;
    virtual void Mouse_event(unsigned int message) = 0;
};

class CNotifyIcon
{
public:
    static constexpr UINT callback_message = WM_USER + 1;

    CNotifyIcon();
    ~CNotifyIcon();
    CNotifyIcon(const CNotifyIcon&) = delete;
    CNotifyIcon& operator=(const CNotifyIcon&) = delete;

    // False for a negative or already registered state.
    bool Add_state(int state, const char* icon_file, const char* tip);
    // False for a state that is not registered.
    bool Set_state(int state);
    bool Show_icon(int state, const char* balloon_title, const char* balloon_text);
    void Hide_icon();
    // The menu's commands go to owner; neither is owned.
    void Set_context_menu(HMENU menu, HWND owner);
    void Set_callback(INotifyIconCallback* callback) { m_callback = callback; }
    int Get_state() const { return m_current_state; }
    HWND Get_hwnd() const { return m_hwnd; }

    static LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT _MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    struct SState
    {
        HICON icon;  // owned
        std::string tip;
    };

    void add_notify_icon();
    void use_state(const SState& state);

    NOTIFYICONDATAA m_data;
    ATOM m_atom = 0;
    HWND m_hwnd = nullptr;
    std::map<int, SState> m_states;
    HMENU m_menu = nullptr;         // not owned
    HWND m_menu_owner = nullptr;
    UINT m_taskbar_created = 0;
    INotifyIconCallback* m_callback = nullptr;  // not owned
    int m_current_state = 0;
    std::string m_class_name;

    static std::map<HWND, CNotifyIcon*> s_notify_map;
};
