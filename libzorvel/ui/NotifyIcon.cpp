/*
 * Keeps one tray icon by passing a single NOTIFYICONDATAA, m_data, to every Shell_NotifyIconA
 * call; its window and id tell the shell which icon is meant. The constructor makes the hidden
 * window and enters it in s_notify_map, through which the static window procedure finds the
 * object. States must be added before Set_state or Show_icon can use them, and Show_icon puts the
 * icon in the tray that Set_state then modifies. Clicks come back as callback_message, open the
 * menu and then reach the callback.
 */
#include "libzorvel/ui/NotifyIcon.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "libzorvel/Utilities/ModuleEntry.h"
#include "platform/base/WinError.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"

std::map<HWND, CNotifyIcon*> CNotifyIcon::s_notify_map;

namespace
{
constexpr UINT balloon_timeout_ms = 10000;
constexpr UINT icon_id = 1;
constexpr int name_attempts = 8;

// Copies text into a fixed field, cut to fit with its terminator.
template <size_t N>
void copy_field(char (&field)[N], const char* text)
{
    // Null text empties the field, and the "%s" keeps percent signs in the text from being read as
    // formats.
    snprintf(field, N, "%s", text ? text : "");
}
}

CNotifyIcon::CNotifyIcon()
{
    // A generator of its own: reseeding the process's rand() would disturb its other users,
    // and a name already taken is drawn again.
    static std::minstd_rand names(std::random_device{}());
    WNDCLASSA wc{};
    wc.lpfnWndProc = &CNotifyIcon::MainWndProc;
    wc.hInstance = Get_libzorvel_dll_instance();
    for (int attempt = 0; attempt < name_attempts && !m_atom; ++attempt)
    {
        char name[200];
        // The mask clears the sign bit, so the name is "a" followed by digits only.
        snprintf(name, sizeof name, "a%d", static_cast<int>(names() & 0x7FFFFFFF));
        // Kept in a member because the destructor unregisters the class by this name.
        m_class_name = name;
        wc.lpszClassName = m_class_name.c_str();
        m_atom = RegisterClassA(&wc);
    }

    // Never shown, yet a top-level window and not a message-only one, which would miss the
    // TaskbarCreated broadcast.
    m_hwnd = CreateWindowExA(0, m_class_name.c_str(), "", 0, 0, 0, 0, 0, nullptr, nullptr, Get_libzorvel_dll_instance(), nullptr);
    if (!m_hwnd)
        GetLastError();

    memset(&m_data, 0, sizeof m_data);
    m_data.cbSize = sizeof m_data;
    m_data.hWnd = m_hwnd;
    m_data.uID = icon_id;
    m_data.uFlags = NIF_INFO;
    m_data.uCallbackMessage = callback_message;
    m_data.dwInfoFlags = NIIF_INFO;
    m_data.hBalloonIcon = nullptr;

    m_taskbar_created = RegisterWindowMessageA("TaskbarCreated");
    s_notify_map[m_hwnd] = this;
}

CNotifyIcon::~CNotifyIcon()
{
    // The order matters: the tray icon goes while its window exists, the map entry goes before
    // DestroyWindow so that its last messages get default handling, and a class can be
    // unregistered only once its window is gone.
    Shell_NotifyIconA(NIM_DELETE, &m_data);
    s_notify_map.erase(m_hwnd);
    DestroyWindow(m_hwnd);
    UnregisterClassA(m_class_name.c_str(), Get_libzorvel_dll_instance());
    for (auto& [number, state] : m_states)
        DestroyIcon(state.icon);
}

bool CNotifyIcon::Add_state(int state, const char* icon_file, const char* tip)
{
    if (state < 0 || m_states.count(state))
        return false;
    // Index 0 takes the file's first icon. The state is registered whatever this returns, so true
    // does not prove that an icon was loaded.
    HICON icon = ExtractIconA(GetModuleHandleA(nullptr), icon_file, 0);
    m_states[state] = {icon, tip ? tip : ""};
    return true;
}

void CNotifyIcon::use_state(const SState& state)
{
    m_data.hIcon = state.icon;
    copy_field(m_data.szTip, state.tip.c_str());
}

bool CNotifyIcon::Set_state(int state)
{
    auto it = m_states.find(state);
    if (it == m_states.end())
        return false;
    // Assigned, not added, so that NIF_INFO is dropped and a change of state does not repeat the
    // balloon.
    m_data.uFlags = NIF_ICON | NIF_TIP;
    use_state(it->second);
    Shell_NotifyIconA(NIM_MODIFY, &m_data);
    int previous = m_current_state;
    // Stored before the callback, where Get_state() thus gives the new state. The first call
    // reports 0 as the previous one.
    m_current_state = state;
    if (m_callback)
        m_callback->State_changed(previous, state);
    return true;
}

bool CNotifyIcon::Show_icon(int state, const char* balloon_title, const char* balloon_text)
{
    auto it = m_states.find(state);
    if (it == m_states.end())
        return false;
    copy_field(m_data.szInfo, balloon_text);
    m_data.uTimeout = balloon_timeout_ms;
    copy_field(m_data.szInfoTitle, balloon_title);
    // Only the picture and tip change here: m_current_state stays and no State_changed is sent.
    use_state(it->second);
    add_notify_icon();
    return true;
}

void CNotifyIcon::Hide_icon() { Shell_NotifyIconA(NIM_DELETE, &m_data); }

void CNotifyIcon::add_notify_icon()
{
    m_data.uFlags |= NIF_MESSAGE | NIF_ICON | NIF_TIP;
    Shell_NotifyIconA(NIM_ADD, &m_data);
}

void CNotifyIcon::Set_context_menu(HMENU menu, HWND owner)
{
    m_menu = menu;
    m_menu_owner = owner;
}

LRESULT CNotifyIcon::MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto it = s_notify_map.find(hwnd);
    if (it == s_notify_map.end())
        return DefWindowProcA(hwnd, message, wparam, lparam);
    return it->second->_MainWndProc(hwnd, message, wparam, lparam);
}

LRESULT CNotifyIcon::_MainWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == callback_message)
    {
        const auto mouse = static_cast<UINT>(lparam);
        if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN)
        {
            if (m_menu)
            {
                // Without the foreground, the menu would stay open when the user clicks elsewhere.
                SetForegroundWindow(m_hwnd);
                POINT cursor{};
                GetCursorPos(&cursor);
                // Returns only when the menu has closed, so Mouse_event below comes after that.
                TrackPopupMenu(m_menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_menu_owner, nullptr);
                Shell_NotifyIconA(NIM_SETFOCUS, &m_data);
                PostMessageA(m_hwnd, WM_NULL, 0, 0);
            }
            if (m_callback)
                m_callback->Mouse_event(mouse);
        }
        return 0;
    }
    // Explorer sends this when it has created its taskbar anew, which loses the icons; m_data
    // still holds all that is needed to add this one again.
    if (message == m_taskbar_created)
    {
        add_notify_icon();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}
