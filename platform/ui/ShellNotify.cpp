/*
 * Keeps a list of tray entries keyed by window and identifier, and mirrors each onto a Qt tray
 * icon. A call finds the entry, makes or drops it, and merges the flagged fields into its recorded
 * state before showing them. Mouse activity travels the other way, as messages posted to the
 * entry's window. Readers of the list get copies of the recorded state. Loading icons from image
 * files shares nothing with the list.
 */
#include "platform/ui/ShellNotify.h"

#include <QImageReader>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

namespace
{
// The list holds entries by pointer because the tray's signal handler keeps an entry's raw
// address, which has to survive the vector growing or closing up after an erase.
struct SIconEntry
{
    SNotifyIconState state;
    std::unique_ptr<QSystemTrayIcon> tray;  // null where the desktop has no tray
};
// UI thread only, as the windows the entries post to.
std::vector<std::unique_ptr<SIconEntry>> s_icons;

SIconEntry* find_entry(HWND hwnd, UINT id)
{
    for (auto& e : s_icons)
        if (e->state.hwnd == hwnd && e->state.id == id)
            return e.get();
    return nullptr;
}

// A fixed-size text field of the record, read up to its terminator or its end.
template <size_t N>
std::string field(const char (&text)[N])
{
    // The length is capped at the array size, so a 128-byte tip without a terminator yields 128
    // characters and no read past the field.
    return std::string(text, strnlen(text, N));
}

QIcon qicon_of(HICON icon)
{
    return icon && !icon->image.isNull() ? QIcon(QPixmap::fromImage(icon->image)) : QIcon();
}

// The identifier goes in wparam and the mouse message in lparam. An up of 0 means there is no
// second message, as for the middle button.
void post_mouse(SIconEntry* entry, UINT down, UINT up)
{
    const SNotifyIconState& s = entry->state;
    // A message number of 0 means no NIF_MESSAGE has set one. The window can be destroyed while
    // its entry stays listed, hence the second test.
    if (!s.callback_message || !IsWindow(s.hwnd))
        return;
    PostMessageA(s.hwnd, s.callback_message, s.id, static_cast<LPARAM>(down));
    if (up)
        PostMessageA(s.hwnd, s.callback_message, s.id, static_cast<LPARAM>(up));
}

void make_tray(SIconEntry* entry)
{
    entry->tray = std::make_unique<QSystemTrayIcon>();
    // The entry owns the tray object and the connection ends with it, so the captured pointer is
    // not used after the entry is gone.
    QObject::connect(entry->tray.get(), &QSystemTrayIcon::activated, [entry](QSystemTrayIcon::ActivationReason reason) {
        switch (reason)
        {
        case QSystemTrayIcon::Trigger: post_mouse(entry, WM_LBUTTONDOWN, WM_LBUTTONUP); break;
        case QSystemTrayIcon::Context: post_mouse(entry, WM_RBUTTONDOWN, WM_RBUTTONUP); break;
        case QSystemTrayIcon::DoubleClick: post_mouse(entry, WM_LBUTTONDBLCLK, WM_LBUTTONUP); break;
        case QSystemTrayIcon::MiddleClick: post_mouse(entry, WM_MBUTTONDOWN, 0); break;
        default: break;
        }
    });
}

// Fields whose flag is absent keep their earlier values: a modify with NIF_TIP alone changes the
// tip and leaves icon and callback as they were.
void apply(SIconEntry* entry, const NOTIFYICONDATAA& data)
{
    SNotifyIconState& s = entry->state;
    if (data.uFlags & NIF_MESSAGE)
        s.callback_message = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON)
        s.icon = data.hIcon;
    if (data.uFlags & NIF_TIP)
        s.tip = field(data.szTip);
    // NIF_INFO with an empty text leaves the last recorded balloon and the count untouched.
    bool balloon = (data.uFlags & NIF_INFO) && data.szInfo[0];
    if (balloon)
    {
        s.balloon_title = field(data.szInfoTitle);
        s.balloon_text = field(data.szInfo);
        s.balloon_flags = data.dwInfoFlags;
        s.balloon_timeout = data.uTimeout;
        ++s.balloons;
    }
    if (!entry->tray)
        return;
    if (data.uFlags & NIF_ICON)
        entry->tray->setIcon(qicon_of(s.icon));
    if (data.uFlags & NIF_TIP)
        entry->tray->setToolTip(Ui_qtext(s.tip.c_str()));
    entry->tray->show();
    // Refreshed on each add or modify, and needed before the balloon test below, which reads it.
    s.in_tray = QSystemTrayIcon::isSystemTrayAvailable();
    if (balloon && s.in_tray && QSystemTrayIcon::supportsMessages())
    {
        // The low two bits choose the kind, so flags of 0x12 reduce to 2 and give the warning
        // icon.
        QSystemTrayIcon::MessageIcon kind = (s.balloon_flags & 3) == NIIF_WARNING ? QSystemTrayIcon::Warning
                                            : (s.balloon_flags & 3) == NIIF_ERROR ? QSystemTrayIcon::Critical
                                            : (s.balloon_flags & 3) == NIIF_INFO  ? QSystemTrayIcon::Information
                                                                                  : QSystemTrayIcon::NoIcon;
        entry->tray->showMessage(Ui_qtext(s.balloon_title.c_str()), Ui_qtext(s.balloon_text.c_str()), kind,
                                 static_cast<int>(s.balloon_timeout));
    }
}
}  // namespace

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data)
{
    if (!data)
        return FALSE;
    Ui_startup();
    SIconEntry* entry = find_entry(data->hWnd, data->uID);
    switch (message)
    {
    case NIM_ADD:
        if (entry)
        {
            apply(entry, *data);
            return FALSE;
        }
        s_icons.push_back(std::make_unique<SIconEntry>());
        entry = s_icons.back().get();
        // The callback message starts at 0, so nothing is posted until an add or modify supplies
        // one.
        entry->state = {data->hWnd, data->uID, 0, nullptr, {}, {}, {}, 0, 0, 0, false};
        // Qt shows the icon once a tray appears; making it where none is now is safe.
        make_tray(entry);
        apply(entry, *data);
        return entry->state.in_tray ? TRUE : FALSE;
    case NIM_MODIFY:
        if (!entry)
            return FALSE;
        apply(entry, *data);
        return TRUE;
    case NIM_DELETE:
        if (!entry)
            return FALSE;
        // Erasing destroys the entry and, through it, the Qt icon and its signal connection.
        s_icons.erase(std::find_if(s_icons.begin(), s_icons.end(), [entry](const auto& e) { return e.get() == entry; }));
        return TRUE;
    case NIM_SETFOCUS: return entry ? TRUE : FALSE;
    case NIM_SETVERSION: return entry ? TRUE : FALSE;
    default: return FALSE;
    }
}

std::vector<SNotifyIconState> Ui_notify_icons()
{
    std::vector<SNotifyIconState> states;
    for (const auto& e : s_icons)
        states.push_back(e->state);
    return states;
}

HICON ExtractIconA(HINSTANCE, LPCSTR file, UINT index)
{
    if (!file || !*file)
        return nullptr;
    std::string path(file);
    std::replace(path.begin(), path.end(), '\\', '/');
    QImageReader reader(QString::fromUtf8(path.c_str()));
    // Index 0 is read without a jump, since image formats that hold a single picture may not
    // support jumping.
    if (index > 0 && !reader.jumpToImage(static_cast<int>(index)))
        return nullptr;
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return Ui_new_icon(image);
}

SIZE Ui_icon_size(HICON icon)
{
    if (!icon || icon->image.isNull())
        return {0, 0};
    return {icon->image.width(), icon->image.height()};
}
