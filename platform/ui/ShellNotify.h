// The notification area in the shape of the shell's calls, over Qt's system tray: icons
// loaded from files, and one tray entry per (window, identifier) with its tip, balloon
// messages and mouse notifications posted to the window. Where the desktop has no tray the
// icons are still recorded (Qt shows them once a tray appears) and adding reports failure.
#pragma once

#include <string>
#include <vector>

#include "platform/base/ComTypes.h"
#include "platform/ui/WinUser.h"

constexpr DWORD NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2, NIM_SETFOCUS = 3, NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4, NIF_STATE = 0x8, NIF_INFO = 0x10;
constexpr DWORD NIIF_NONE = 0, NIIF_INFO = 1, NIIF_WARNING = 2, NIIF_ERROR = 3;
constexpr UINT WM_MBUTTONDOWN = 0x0207;

struct NOTIFYICONDATAA
{
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    char szInfo[256];
    union
    {
        UINT uTimeout;
        UINT uVersion;
    };
    char szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;

// NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETFOCUS. Fields are taken as uFlags names them;
// NIF_INFO with a non-empty szInfo shows a balloon where the tray can. FALSE for an icon
// that is not there (modify, delete, focus), for an add of an icon that is (which updates
// it) and for an add where the desktop has no tray.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
#define Shell_NotifyIcon Shell_NotifyIconA

// The icon at index of an icon or image file (Qt's image formats, .ico among them); null
// when the file holds none. The caller owns it and frees it with DestroyIcon.
HICON ExtractIconA(HINSTANCE instance, LPCSTR file, UINT index);
#define ExtractIcon ExtractIconA
// The icon's size; 0 × 0 for a cursor or null.
SIZE Ui_icon_size(HICON icon);

// What the notification area holds now, in the order the icons were added.
struct SNotifyIconState
{
    HWND hwnd;
    UINT id;
    UINT callback_message;
    HICON icon;
    std::string tip;
    std::string balloon_title;  // the last balloon asked for
    std::string balloon_text;
    DWORD balloon_flags;
    UINT balloon_timeout;
    int balloons;               // balloons asked for since the icon was added
    bool in_tray;               // a system tray shows it
};
std::vector<SNotifyIconState> Ui_notify_icons();
