// The class library's window object over the window calls: message maps, reflection and the
// handlers' defaults.
#include "platform/ui/Wnd.h"

#include <cstring>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WindowCore.h"

namespace
{
// The message a CWnd is handling right now. WindowProc fills it before dispatch, and Default,
// OnHScroll and OnVScroll read it back, so handlers with unpacked arguments can still pass on the
// original words.
struct SCurrentMessage
{
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
// One record per thread, all zero until a first message is dispatched there. Default called
// outside a dispatch therefore replays whatever the record holds, not a message of the caller's
// choosing.
thread_local SCurrentMessage t_current{};
}  // namespace

// CWnd.
const CWnd CWnd::wndTop;
// These objects wrap special z-order values rather than real windows. They are built with a null
// handle and get their values from s_special_windows below.
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

namespace
{
// Fills in the handles of the special objects. Initialisation within one source file follows
// definition order, so s_special_windows must stay below the four objects, or their constructors
// would run later and reset m_hWnd to null.
struct SSpecialWindows
{
    SSpecialWindows()
    {
        // wndTop is left out because its null handle already is HWND_TOP.
        const_cast<CWnd&>(CWnd::wndBottom).m_hWnd = HWND_BOTTOM;
        const_cast<CWnd&>(CWnd::wndTopMost).m_hWnd = HWND_TOPMOST;
        const_cast<CWnd&>(CWnd::wndNoTopMost).m_hWnd = HWND_NOTOPMOST;
    }
} s_special_windows;
}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (m_hWnd && IsWindow(m_hWnd) && m_hWnd->wnd == this)
        ::DestroyWindow(m_hWnd);
    // The handle is tested again because the destroy call may have ended the window. If it still
    // exists, its pointer to this object must be cleared, or later messages would go to freed
    // memory.
    if (m_hWnd && IsWindow(m_hWnd) && m_hWnd->wnd == this)
        m_hWnd->wnd = nullptr;
}

namespace
{
// A window no object owns stands in as an object of its own control class, the class callers
// cast it to (a dialog's list read as a combo box, a list view's header as a header).
std::unique_ptr<CWnd> stand_in_of(const std::string& class_name)
{
    // Pairs a window class name with a factory. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    struct SStandIn
    {
        const char* class_name;
        std::unique_ptr<CWnd> (*make)();
    };
    static const SStandIn stand_ins[] = {
        {WC_BUTTON, [] { return std::unique_ptr<CWnd>(new CButton); }},
        {WC_STATIC, [] { return std::unique_ptr<CWnd>(new CStatic); }},
        {WC_EDIT, [] { return std::unique_ptr<CWnd>(new CEdit); }},
        {WC_COMBOBOX, [] { return std::unique_ptr<CWnd>(new CComboBox); }},
        {WC_LISTBOX, [] { return std::unique_ptr<CWnd>(new CListBox); }},
        {TRACKBAR_CLASS, [] { return std::unique_ptr<CWnd>(new CSliderCtrl); }},
        {UPDOWN_CLASS, [] { return std::unique_ptr<CWnd>(new CSpinButtonCtrl); }},
        {PROGRESS_CLASS, [] { return std::unique_ptr<CWnd>(new CProgressCtrl); }},
        {WC_LISTVIEW, [] { return std::unique_ptr<CWnd>(new CListCtrl); }},
        {WC_HEADER, [] { return std::unique_ptr<CWnd>(new CHeaderCtrl); }},
        {WC_TREEVIEW, [] { return std::unique_ptr<CWnd>(new CTreeCtrl); }},
        {WC_TABCONTROL, [] { return std::unique_ptr<CWnd>(new CTabCtrl); }},
    };
    // The names are compared exactly, case included. A class that is not in the table gets a plain
    // CWnd, which callers must not cast to a control type.
    for (const SStandIn& s : stand_ins)
        if (class_name == s.class_name)
            return s.make();
    return std::make_unique<CWnd>();
}
}  // namespace

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wnd : nullptr; }

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    if (hwnd->wnd)
        return hwnd->wnd;
    if (!hwnd->stand_in)
    {
        hwnd->stand_in = stand_in_of(hwnd->class_name);
        // The handle is set directly instead of through Attach, which leaves hwnd->wnd null.
        // FromHandlePermanent still reports no object, and a real object can be attached later.
        hwnd->stand_in->m_hWnd = hwnd;
    }
    return hwnd->stand_in.get();
}

BOOL CWnd::Attach(HWND hwnd)
{
    // Keeps the link one to one: an object that already has a handle is refused, and so is a
    // window that belongs to another object. Call Detach first to move either of them.
    if (!IsWindow(hwnd) || m_hWnd || (hwnd->wnd && hwnd->wnd != this))
        return FALSE;
    m_hWnd = hwnd;
    hwnd->wnd = this;
    return TRUE;
}

// Breaks the link in both directions and returns the old handle without destroying the window. The
// handle is returned even if the window no longer exists, so the caller may need to check it.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (IsWindow(h) && h->wnd == this)
        h->wnd = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    // Runs after Attach so that an override can already use m_hWnd and send messages to the
    // window.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    // An id with no matching control gives a null handle, which Attach refuses, so the result is
    // FALSE just as for a null parent.
    return parent ? SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id))) : FALSE;
}

HWND CWnd::UnsubclassWindow() { return Detach(); }
void CWnd::PreSubclassWindow() {}

BOOL CWnd::Create(LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, class_name, text, style, rect, parent, id);
}

// Creates the window hidden, attaches this object, and shows the window last. The object is linked
// once CreateWindowExA has returned, so messages sent during creation do not reach its message
// map; set-up work belongs in PreSubclassWindow or after this call.
BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    if (m_hWnd)
        return FALSE;
    // WS_VISIBLE is held back and applied through ShowWindow at the end, so the messages that
    // showing causes find the object attached and prepared.
    bool visible = (style & WS_VISIBLE) != 0;
    // The rectangle holds edges while the call wants a size: left 10, top 20, right 110, bottom 70
    // becomes position 10,20 and size 100 by 50. A null class name selects the dialog class, and
    // the control id travels in the menu argument.
    HWND h = CreateWindowExA(ex_style, class_name ? class_name : WC_DIALOG, text, style & ~WS_VISIBLE,
                             static_cast<int>(rect.left), static_cast<int>(rect.top),
                             static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top),
                             parent ? parent->m_hWnd : nullptr,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    if (!h)
        return FALSE;
    Attach(h);
    PreSubclassWindow();
    if (visible)
        ::ShowWindow(h, SW_SHOW);
    return TRUE;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
void CWnd::PostNcDestroy() {}

LRESULT CWnd::SendMessageA(UINT message, WPARAM wparam, LPARAM lparam) const
{
    return ::SendMessageA(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PostMessageA(UINT message, WPARAM wparam, LPARAM lparam) const
{
    return ::PostMessageA(m_hWnd, message, wparam, lparam);
}

// Entry point for a message to this object: the message map is tried first, and the class
// procedure gets what the map did not handle.
LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
    // Handlers often send further messages, which re-enter this method on the same thread. Saving
    // the record here and restoring it below makes Default in the outer handler replay the outer
    // message, not the last nested one.
    SCurrentMessage saved = t_current;
    t_current = {m_hWnd, message, wparam, lparam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wparam, lparam, &result))
        result = DefWindowProcA(message, wparam, lparam);
    t_current = saved;
    return result;
}

LRESULT CWnd::DefWindowProcA(UINT message, WPARAM wparam, LPARAM lparam)
{
    // The window may already have been destroyed by an earlier step of the same message, so the
    // handle is checked first and 0 is returned when it is gone.
    return IsWindow(m_hWnd) ? m_hWnd->iface->Class_proc(message, wparam, lparam) : 0;
}

// Replays the words as they arrived. Changing a handler's unpacked arguments, such as a mouse
// point, has no effect on what the class procedure sees.
LRESULT CWnd::Default() { return DefWindowProcA(t_current.message, t_current.wparam, t_current.lparam); }

// Searches the most derived class's table first, then each base table, and returns the first
// match. A derived entry therefore hides a base entry for the same message, and within one table
// the earlier line wins.
const SMessageMapEntry* CWnd::find_entry(UINT message, UINT code, UINT id) const
{
    // Commands and notifications share one message number, so they are told apart by code. Other
    // messages ignore the code and id given by the caller.
    bool by_code = message == WM_COMMAND || message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_COMMAND ||
                   message == WM_REFLECT_BASE + WM_NOTIFY;
    // Reflected entries are excluded: they sit in the control's own class, where the id chosen by
    // the parent does not matter.
    bool by_id = message == WM_COMMAND || message == WM_NOTIFY;
    for (const SMessageMap* map = GetMessageMap(); map; map = map->base_map ? map->base_map() : nullptr)
    {
        // The closing entry is recognised by its null handler, so a real entry must have one.
        for (const SMessageMapEntry* e = map->entries; e && e->handler; ++e)
        {
            if (e->message != message)
                continue;
            if (by_code && e->code != code)
                continue;
            // Both ends belong to the range: an entry for 100 to 110 accepts 100, 105 and 110 but
            // not 111.
            if (by_id && (id < e->id_first || id > e->id_last))
                continue;
            return e;
        }
        if (!map->base_map)
            break;
    }
    return nullptr;
}

BOOL CWnd::reflect_to_child(HWND child, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    CWnd* wnd = FromHandlePermanent(child);
    return wnd && wnd != this ? wnd->OnChildNotify(message, wparam, lparam, result) : FALSE;
}

// Looks up the reflected form of the message in this control's maps. FALSE means that no entry
// matched or that the entry let the message pass, and the parent then goes on with its own
// handling.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    // Stays 0 for messages without a notification code, such as WM_HSCROLL, where find_entry does
    // not compare it.
    UINT code = 0;
    if (message == WM_COMMAND)
        code = HIWORD(wparam);
    else if (message == WM_NOTIFY)
        code = reinterpret_cast<NMHDR*>(lparam)->code;
    const SMessageMapEntry* e = find_entry(WM_REFLECT_BASE + message, code, 0);
    if (!e)
        return FALSE;
    LRESULT r = 0;
    bool handled = e->handler(this, wparam, lparam, &r);
    // The value is stored even if the handler let the message pass, so on FALSE the caller must
    // not take it as an answer.
    if (result)
        *result = r;
    return handled;
}

// Gives the control the first chance, then looks in this window's maps. For example, wparam
// 0x030003E9 splits into code 0x0300 (EN_CHANGE) and id 0x03E9, which is 1001.
BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam)
{
    HWND control = reinterpret_cast<HWND>(lparam);
    // Menu commands carry no control handle and skip reflection. No result is collected because a
    // command has none to return.
    if (control && reflect_to_child(control, WM_COMMAND, wparam, lparam, nullptr))
        return TRUE;
    const SMessageMapEntry* e = find_entry(WM_COMMAND, HIWORD(wparam), LOWORD(wparam));
    if (!e)
        return FALSE;
    LRESULT r = 0;
    e->handler(this, wparam, lparam, &r);
    return TRUE;
}

// Same order as OnCommand, with the sender, code and id taken from the header. Handlers write
// their answer straight through result, so an override that calls this must pass a valid pointer.
BOOL CWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (!header)
        return FALSE;
    if (reflect_to_child(header->hwndFrom, WM_NOTIFY, wparam, lparam, result))
        return TRUE;
    const SMessageMapEntry* e = find_entry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    if (!e)
        return FALSE;
    e->handler(this, wparam, lparam, result);
    return TRUE;
}

// Routes one message and reports whether it was handled. The result is stored for handled messages
// alone; on FALSE, WindowProc takes its value from the class procedure.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    LRESULT r = 0;
    BOOL handled = FALSE;
    switch (message)
    {
    case WM_COMMAND: handled = OnCommand(wparam, lparam); break;
    case WM_NOTIFY: handled = OnNotify(wparam, lparam, &r); break;
    // The separate colour messages are folded into one WM_CTLCOLOR request, so a class needs a
    // single handler for them all.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    {
        // The message numbers are consecutive, so the subtraction gives the kind: WM_CTLCOLOREDIT
        // is 0x0133, minus 0x0132 gives 1, CTLCOLOR_EDIT. The request lives on the stack, so a
        // handler must not keep its address.
        SCtlColor request{reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam), message - WM_CTLCOLORMSGBOX};
        if (const SMessageMapEntry* e = find_entry(WM_CTLCOLOR, 0, 0))
            e->handler(this, wparam, reinterpret_cast<LPARAM>(&request), &r);
        else
            r = reinterpret_cast<LRESULT>(OnCtlColor(CDC::FromHandle(request.dc), FromHandle(request.control), request.kind));
        // Counts as handled even with a null brush, because OnCtlColor has already asked the class
        // procedure when the control gave no answer.
        handled = TRUE;
        break;
    }
    case WM_DRAWITEM:
        // Unlike commands, drawing is offered to this window's own entry first and to the item's
        // control second.
        if (const SMessageMapEntry* e = find_entry(message, 0, 0))
            handled = e->handler(this, wparam, lparam, &r);
        else
            handled = reflect_to_child(reinterpret_cast<DRAWITEMSTRUCT*>(lparam)->hwndItem, message, wparam, lparam, &r);
        if (handled)
            r = TRUE;
        break;
    default:
        // A scroll message with a handle in lparam comes from a control and can be reflected to
        // it; the window's own scroll bars send zero there. If this window has an entry, that
        // entry decides, and CWnd::OnHScroll or OnVScroll does the reflecting when called from it.
        if (const SMessageMapEntry* e = find_entry(message, 0, 0))
            handled = e->handler(this, wparam, lparam, &r);
        else if ((message == WM_HSCROLL || message == WM_VSCROLL) && lparam)
            handled = reflect_to_child(reinterpret_cast<HWND>(lparam), message, wparam, lparam, &r);
        break;
    }
    if (handled && result)
        *result = r;
    return handled;
}

// The root of the chain: no entries and a null base_map, which is where find_entry stops climbing.
const SMessageMap* CWnd::GetThisMessageMap()
{
    static const SMessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
    static const SMessageMap map = {nullptr, entries};
    return &map;
}

const SMessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }

CWnd* CWnd::GetTopLevelParent() const
{
    HWND h = m_hWnd;
    // Also stops at a child-style window that has no parent, in which case that window itself is
    // returned.
    while (IsWindow(h) && (h->style & WS_CHILD) && ::GetParent(h))
        h = ::GetParent(h);
    return FromHandle(h);
}

CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd ? ::IsChild(m_hWnd, wnd->m_hWnd) : FALSE; }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    if (!IsWindow(m_hWnd))
        return FALSE;
    DWORD old = m_hWnd->style;
    // Bits are removed before others are added, so a bit named in both masks ends up set. Old
    // style 0x50000003 with remove 0x3 and add 0x2 gives 0x50000002.
    DWORD style = (old & ~remove) | add;
    if (style != old)
        ::SetWindowLongA(m_hWnd, GWL_STYLE, (style & ~WS_VISIBLE));
    return style != old;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT)
{
    if (!IsWindow(m_hWnd))
        return FALSE;
    DWORD old = m_hWnd->ex_style;
    // Writes the window's record directly, with no window call in between, and reports whether the
    // value changed.
    m_hWnd->ex_style = (old & ~remove) | add;
    return m_hWnd->ex_style != old;
}

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
// A RECT is laid out as two points, top left and bottom right, so both are converted in one call
// with a count of 2. The null window stands for the screen.
void CWnd::ClientToScreen(LPRECT rect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2); }
void CWnd::ScreenToClient(LPRECT rect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2); }

// A null target maps to screen coordinates. The rectangle is changed in place, as two points.
void CWnd::MapWindowPoints(const CWnd* to, LPRECT rect) const
{
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(rect), 2);
}

void CWnd::MapWindowPoints(const CWnd* to, LPPOINT points, UINT count) const
{
    ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, points, count);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }
void CWnd::MoveWindow(LPCRECT r, BOOL repaint)
{
    ::MoveWindow(m_hWnd, static_cast<int>(r->left), static_cast<int>(r->top), static_cast<int>(r->right - r->left), static_cast<int>(r->bottom - r->top), repaint);
}

// Reads just the handle of insert_after, which is why wndTopMost and its siblings work here. A
// null pointer means the same as wndTop unless flags hold SWP_NOZORDER.
BOOL CWnd::SetWindowPos(const CWnd* insert_after, int x, int y, int width, int height, UINT flags)
{
    return ::SetWindowPos(m_hWnd, insert_after ? insert_after->m_hWnd : nullptr, x, y, width, height, flags);
}

// Centres over the given window, else the parent, else the screen. In an area 800 wide starting at
// 0, a window 200 wide goes to x = (800 - 200) / 2 = 300. Nothing is clamped: a window 300 wide
// over an area 200 wide starts 50 to the left of it.
void CWnd::CenterWindow(CWnd* alternate_owner)
{
    CRect rect, area;
    GetWindowRect(rect);
    CWnd* owner = alternate_owner ? alternate_owner : GetParent();
    // A child is positioned in its parent's client coordinates, other windows in screen
    // coordinates, so the area is read in the matching system.
    if (owner && !(GetStyle() & WS_CHILD))
        owner->GetWindowRect(area);
    else if (owner)
        owner->GetClientRect(area);
    else
        area = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    ::SetWindowPos(m_hWnd, nullptr, area.left + (area.Width() - rect.Width()) / 2,
                   area.top + (area.Height() - rect.Height()) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CWnd::SetWindowTextA(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
int CWnd::GetWindowTextA(LPSTR buffer, int max_count) const { return ::GetWindowTextA(m_hWnd, buffer, max_count); }
void CWnd::GetWindowTextA(std::string& text) const
{
    int length = GetWindowTextLengthA();
    // One extra byte makes room for the terminator that the window call writes. For "abc" the
    // buffer is 4 bytes, 3 characters are reported, and the string is cut back to 3.
    text.assign(static_cast<size_t>(length) + 1, '\0');
    int n = ::GetWindowTextA(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(n, 0)));
}
int CWnd::GetWindowTextLengthA() const { return ::GetWindowTextLengthA(m_hWnd); }
// A null font sends a null handle, which asks the control for the system font.
void CWnd::SetFont(CFont* font, BOOL redraw) { SendMessageA(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw); }
CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessageA(WM_GETFONT))); }
HICON CWnd::GetIcon(BOOL big) const { return reinterpret_cast<HICON>(SendMessageA(WM_GETICON, big ? ICON_BIG : ICON_SMALL)); }
HICON CWnd::SetIcon(HICON icon, BOOL big) { return reinterpret_cast<HICON>(SendMessageA(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon))); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse_ms, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::InvalidateRgn(CRgn* region, BOOL erase) { ::InvalidateRgn(m_hWnd, region ? region->m_hObject : nullptr, erase); }
void CWnd::ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
void CWnd::ValidateRgn(CRgn* region) { ::ValidateRgn(m_hWnd, region ? region->m_hObject : nullptr); }
BOOL CWnd::GetUpdateRect(LPRECT rect, BOOL erase) { return ::GetUpdateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) { return ::RedrawWindow(m_hWnd, rect, region ? region->m_hObject : nullptr, flags); }
void CWnd::SetRedraw(BOOL redraw) { SendMessageA(WM_SETREDRAW, redraw); }
CDC* CWnd::BeginPaint(PAINTSTRUCT* paint) { return CDC::FromHandle(::BeginPaint(m_hWnd, paint)); }
void CWnd::EndPaint(PAINTSTRUCT* paint) { ::EndPaint(m_hWnd, paint); }
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
// Each GetDC or GetWindowDC needs one matching call here; a null dc is ignored and gives 0.
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
int CWnd::SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
int CWnd::GetWindowRgn(HRGN region) const { return ::GetWindowRgn(m_hWnd, region); }
int CWnd::MessageBoxA(LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBoxA(m_hWnd, text, caption, type); }
void CWnd::SetDlgItemTextA(int id, LPCSTR text) { ::SetWindowTextA(::GetDlgItem(m_hWnd, id), text); }
int CWnd::GetDlgItemTextA(int id, LPSTR buffer, int max_count) const { return ::GetWindowTextA(::GetDlgItem(m_hWnd, id), buffer, max_count); }
void CWnd::CheckDlgButton(int id, UINT check) { ::SendMessageA(::GetDlgItem(m_hWnd, id), BM_SETCHECK, check, 0); }
UINT CWnd::IsDlgButtonChecked(int id) const { return static_cast<UINT>(::SendMessageA(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0)); }

// Expects the group's ids to be consecutive. With 101 to 103 and check_id 102, buttons 101 and 103
// are cleared and 102 is set; a check_id outside the range clears the whole group.
void CWnd::CheckRadioButton(int first_id, int last_id, int check_id)
{
    for (int id = first_id; id <= last_id; ++id)
        CheckDlgButton(id, id == check_id ? BST_CHECKED : BST_UNCHECKED);
}

// Both directions run through the same DoDataExchange override; the save flag in dx tells it which
// way to copy.
BOOL CWnd::UpdateData(BOOL save)
{
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// The handlers from here on ignore their arguments and replay the current message, so an override
// should call its base version while that same message is being handled.
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnMouseLeave() { Default(); }

// Lets the control pick its own colours before falling back to the class procedure. The request is
// rebuilt from the arguments, while Default sends the original colour message. A control that
// handles the request decides the brush, even if it returns null.
HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    SCtlColor request{dc ? dc->m_hDC : nullptr, wnd ? wnd->m_hWnd : nullptr, kind};
    LRESULT r = 0;
    if (wnd && reflect_to_child(wnd->m_hWnd, WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&request), &r))
        return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnMoving(UINT, LPRECT) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

// A null bar means the window's own scroll bar, which has no control to reflect to. The raw words
// are forwarded because the control's map entry expects the message form, not the unpacked code
// and position.
void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar)
{
    LRESULT r = 0;
    if (bar && reflect_to_child(bar->m_hWnd, WM_HSCROLL, t_current.wparam, t_current.lparam, &r))
        return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* bar)
{
    LRESULT r = 0;
    if (bar && reflect_to_child(bar->m_hWnd, WM_VSCROLL, t_current.wparam, t_current.lparam, &r))
        return;
    Default();
}

void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
// The class procedure's result is the icon handle itself, so it is cast back rather than dropped.
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
