// CWnd: the class library's object over one window, with message maps. A window's messages
// go to its attached object (WindowProc -> OnWndMsg -> the message map, base class maps
// after derived ones) and, when nothing handles them, to the window class's own procedure.
#pragma once

#include <string>

#include "platform/ui/AfxTypes.h"
#include "platform/ui/Gdi.h"

class CWnd;
class CMenu;
class CDataExchange;
// Scroll bars have no class of their own here. Scroll handlers take a CScrollBar*, and any CWnd
// returned by FromHandle can be passed without a cast.
typedef CWnd CScrollBar;

// One row of a message map, written by the macros below. CWnd::find_entry compares the fields and
// calls nothing itself; its caller runs the handler.
struct SMessageMapEntry
{
    UINT message;    // WM_..., or WM_REFLECT_BASE + WM_... for a reflected entry
    UINT code;       // notification code of WM_COMMAND and WM_NOTIFY entries
    // The id range includes both ends, and a single id is stored twice. It is compared for
    // WM_COMMAND and WM_NOTIFY; other entries hold 0.
    UINT id_first;
    UINT id_last;
    // Calls the handler; false when the handler let the message pass (reflected _EX entries).
    bool (*handler)(CWnd* wnd, WPARAM wparam, LPARAM lparam, LRESULT* result);
};

// One class's table with the link to its base class's table. Following the links gives the search
// order, derived class first.
struct SMessageMap
{
    // A function instead of a pointer to the map, so the base table is built when the search first
    // reaches it and no start-up order between source files matters. Null in CWnd's own map.
    const SMessageMap* (*base_map)();
    const SMessageMapEntry* entries;  // the class's static table
};

// What a WM_CTLCOLOR entry receives (lparam points to it).
struct SCtlColor
{
    HDC dc;
    HWND control;
    UINT kind;  // CTLCOLOR_*
};

// Separate bits of CWnd::m_nFlags that can be set together; ContinueModal tests the second one.
constexpr UINT WF_MODALLOOP = 0x0008, WF_CONTINUEMODAL = 0x0010;

class CWnd
{
public:
    // Null while no window is attached. Attach and Detach keep it in step with the window's
    // pointer back to the object, so code that changes it directly breaks that link.
    HWND m_hWnd = nullptr;
    UINT m_nFlags = 0;

    // Positions for SetWindowPos, not windows: pass their addresses as insert_after.
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;

    CWnd();
    // Two copies would hold the same handle while the window can point back to just one of them,
    // so copying is ruled out.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    // Lets a CWnd be passed straight to window calls. It reads the object, so it must not be
    // applied to a null CWnd pointer.
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to the window, else a stand-in object kept with the window.
    static CWnd* FromHandle(HWND hwnd);
    // The object attached to the window, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // FALSE if the handle is not a window, this object already has one, or the window belongs to
    // another object.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attach followed by PreSubclassWindow. The window keeps its class procedure, which still
    // receives the messages this object does not handle.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    // Override for set-up that needs the handle. It runs for adopted windows and for those made by
    // CreateEx, in the latter case before the window is shown.
    virtual void PreSubclassWindow();

    // Forwards to CreateEx with no extended style, so overriding CreateEx covers both ways of
    // creating.
    virtual BOOL Create(LPCSTR class_name, LPCSTR text, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
    virtual BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style,
                          const RECT& rect, CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();
    virtual void PostNcDestroy();

    LRESULT SendMessageA(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
    BOOL PostMessageA(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
    // Override to see each message before the maps do. Call the base version for the rest, since
    // it also records the message that Default depends on.
    virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
    // Returns TRUE when the message was handled and sets *result in that case alone.
    virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
    // The window class's own procedure.
    virtual LRESULT DefWindowProcA(UINT message, WPARAM wparam, LPARAM lparam);
    // The class procedure for the message being handled.
    LRESULT Default();
    // Receives WM_COMMAND before the map lookup, which the base version performs. An override that
    // skips the base version disables both reflection and the command entries.
    virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
    virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
    // A message that the parent reflects back to this control; TRUE when handled.
    virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* parent);
    CWnd* GetOwner() const;
    // The first window up the parent chain that is not a child window.
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT relation) const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    BOOL IsChild(const CWnd* wnd) const;

    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Returns TRUE if the resulting style differs from the old one. The third argument is accepted
    // but not read.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swp_flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swp_flags = 0);
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    // Screen coordinates here and client coordinates in GetClientRect; the two must be converted
    // before they are compared.
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void MapWindowPoints(const CWnd* to, LPRECT rect) const;
    void MapWindowPoints(const CWnd* to, LPPOINT points, UINT count) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int width, int height, UINT flags);
    void CenterWindow(CWnd* alternate_owner = nullptr);

    void SetWindowTextA(LPCSTR text);
    int GetWindowTextA(LPSTR buffer, int max_count) const;
    // Sizes the string to fit, so the text is not cut to a fixed buffer as it can be in the
    // overload above.
    void GetWindowTextA(std::string& text) const;
    int GetWindowTextLengthA() const;
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;

    // Returns the object of the window that had the focus before, or null if there was none.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);

    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void InvalidateRgn(CRgn* region, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    void ValidateRgn(CRgn* region);
    BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void SetRedraw(BOOL redraw = TRUE);
    // Pair each call with EndPaint, using the same structure.
    CDC* BeginPaint(PAINTSTRUCT* paint);
    void EndPaint(PAINTSTRUCT* paint);
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* dc);
    int SetWindowRgn(HRGN region, BOOL redraw);
    int GetWindowRgn(HRGN region) const;

    int MessageBoxA(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    void SetDlgItemTextA(int id, LPCSTR text);
    int GetDlgItemTextA(int id, LPSTR buffer, int max_count) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int first_id, int last_id, int check_id);
    // Runs the data exchange: FALSE fills the controls (and binds members), TRUE reads them.
    BOOL UpdateData(BOOL save = TRUE);
    // Override to list the controls and members to copy. The base version does nothing, so a class
    // without an override has no data to exchange.
    virtual void DoDataExchange(CDataExchange* dx);

    BOOL ContinueModal() const { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

    // Handlers reached through message maps; each does the class procedure's handling.
    void OnPaint();
    // These handlers are not virtual. A map entry calls the version visible in the class that
    // wrote it, so a derived class needs its own map entry as well as its own method.
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    // Reflects the request to the control (ON_WM_CTLCOLOR_REFLECT), else the class default.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    void OnShowWindow(BOOL show, UINT status);
    void OnMoving(UINT side, LPRECT rect);
    BOOL OnSetCursor(CWnd* wnd, UINT hit_test, UINT message);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    void OnKillFocus(CWnd* next);
    HCURSOR OnQueryDragIcon();
    void OnSysCommand(UINT id, LPARAM lparam);

    static const SMessageMap* GetThisMessageMap();
    // The virtual step that makes find_entry start at the object's real class; GetThisMessageMap
    // is static and names one fixed class's table.
    virtual const SMessageMap* GetMessageMap() const;

protected:
    // Finds the entry for the message in the class's maps; null when none.
    const SMessageMapEntry* find_entry(UINT message, UINT code, UINT id) const;
    // FALSE if the child has no attached object, is this window itself, or did not handle the
    // message.
    BOOL reflect_to_child(HWND child, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
};

// Message map declaration and definition.
#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const SMessageMap* GetThisMessageMap();              \
    const SMessageMap* GetMessageMap() const override;

// Opens the function that holds the class's table and leaves its braces open for the entries, so
// END_MESSAGE_MAP must follow. ThisClass is used by each entry's cast and TheBaseClass by the
// closing macro. The table is static and is filled once, on first use.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const SMessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const SMessageMap* theClass::GetThisMessageMap()                                    \
    {                                                                                   \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const SMessageMapEntry entries[] = {

// Adds the closing row with a null handler, which ends the scan in find_entry, and links to the
// base class. Naming the wrong baseClass would skip the handlers of the classes in between.
#define END_MESSAGE_MAP()                                                  \
            {0, 0, 0, 0, nullptr}};                                        \
        static const SMessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                       \
    }

// Builds one row whose lambda unpacks the message and calls the handler. The unchecked cast to
// ThisClass holds because a table is searched through an object of that class or one derived from
// it. A code such as -2 becomes 0xFFFFFFFE, matching the unsigned code in NMHDR. The body may hold
// several statements, but a comma outside parentheses would split the macro argument.
#define AFX_MSG_ENTRY(msg, code, id1, id2, body)                                           \
    {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(id1),                \
     static_cast<UINT>(id2),                                                                \
     [](CWnd* wnd_, WPARAM wParam_, LPARAM lParam_, LRESULT* result_) -> bool {             \
         ThisClass* self_ = static_cast<ThisClass*>(wnd_);                                   \
         (void)self_; (void)wParam_; (void)lParam_; (void)result_;                           \
         body;                                                                              \
         return true;                                                                       \
     }},

// The point is unpacked from lparam, so this form suits messages that carry a packed position
// there, in client coordinates for the ones listed below.
#define AFX_MOUSE_ENTRY(msg, fn) AFX_MSG_ENTRY(msg, 0, 0, 0, self_->fn(static_cast<UINT>(wParam_), CPoint(lParam_)))
// Entries that do not set *result_ answer 0, the value OnWndMsg starts with.
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, 0, 0, 0, self_->OnPaint())
#define ON_WM_ERASEBKGND() AFX_MSG_ENTRY(WM_ERASEBKGND, 0, 0, 0, *result_ = self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam_))))
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSELEAVE() AFX_MSG_ENTRY(WM_MOUSELEAVE, 0, 0, 0, self_->OnMouseLeave())
// Here lparam points to an SCtlColor prepared by OnWndMsg and not to a control handle, as it would
// in the raw colour messages.
#define ON_WM_CTLCOLOR()                                                                    \
    AFX_MSG_ENTRY(WM_CTLCOLOR, 0, 0, 0,                                                      \
                  const SCtlColor* c_ = reinterpret_cast<const SCtlColor*>(lParam_);         \
                  *result_ = reinterpret_cast<LRESULT>(self_->OnCtlColor(                    \
                      CDC::FromHandle(c_->dc), CWnd::FromHandle(c_->control), c_->kind)))
// Goes in the control's own map and is reached through the parent's CWnd::OnCtlColor. The class
// must supply CtlColor(dc, kind), because CWnd has none. A parent handler that does not call the
// base version keeps the request from arriving here.
#define ON_WM_CTLCOLOR_REFLECT()                                                            \
    AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                    \
                  const SCtlColor* c_ = reinterpret_cast<const SCtlColor*>(lParam_);         \
                  *result_ = reinterpret_cast<LRESULT>(self_->CtlColor(CDC::FromHandle(c_->dc), c_->kind)))
#define ON_WM_SHOWWINDOW() AFX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self_->OnShowWindow(static_cast<BOOL>(wParam_), static_cast<UINT>(lParam_)))
// The handler may change the rectangle in place to steer the move; the TRUE result reports the
// message as processed.
#define ON_WM_MOVING() AFX_MSG_ENTRY(WM_MOVING, 0, 0, 0, self_->OnMoving(static_cast<UINT>(wParam_), reinterpret_cast<LPRECT>(lParam_)); *result_ = TRUE)
// The hit-test code is widened through short to keep its sign: 0xFFFE becomes -2, stored as
// 0xFFFFFFFE, so it compares equal to a negative HT constant converted to UINT.
#define ON_WM_SETCURSOR() AFX_MSG_ENTRY(WM_SETCURSOR, 0, 0, 0, *result_ = self_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_)), static_cast<UINT>(static_cast<short>(LOWORD(lParam_))), HIWORD(lParam_)))
// The position is the 16-bit high word, so larger positions must be read from the scroll bar
// itself. For the window's own scroll bar lparam is 0 and bar is null.
#define ON_WM_HSCROLL() AFX_MSG_ENTRY(WM_HSCROLL, 0, 0, 0, self_->OnHScroll(LOWORD(wParam_), HIWORD(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))))
#define ON_WM_VSCROLL() AFX_MSG_ENTRY(WM_VSCROLL, 0, 0, 0, self_->OnVScroll(LOWORD(wParam_), HIWORD(wParam_), CWnd::FromHandle(reinterpret_cast<HWND>(lParam_))))
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, 0, 0, 0, self_->OnTimer(static_cast<UINT_PTR>(wParam_)))
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, 0, 0, 0, self_->OnDestroy())
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, 0, 0, 0, self_->OnClose())
// Width and height come from the two halves of lparam: 0x01E00280 gives 640 by 480.
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, 0, 0, 0, self_->OnSize(static_cast<UINT>(wParam_), LOWORD(lParam_), HIWORD(lParam_)))
// The other window is null if the handle does not name a live window, so handlers must check it.
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, 0, 0, 0, self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, 0, 0, 0, self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam_))))
#define ON_WM_QUERYDRAGICON() AFX_MSG_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, *result_ = reinterpret_cast<LRESULT>(self_->OnQueryDragIcon()))
// The id is passed unmasked. The system uses its low four bits itself, so compare id & 0xFFF0 with
// the SC_ constants.
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, 0, 0, 0, self_->OnSysCommand(static_cast<UINT>(wParam_), lParam_))
// The handler takes both raw words, and its return value becomes the message result.
#define ON_MESSAGE(msg, fn) AFX_MSG_ENTRY(msg, 0, 0, 0, *result_ = self_->fn(wParam_, lParam_))
// Code 0 stands for a menu choice and equals BN_CLICKED, so one entry serves a menu item and a
// button that share an id.
#define ON_COMMAND(id, fn) AFX_MSG_ENTRY(WM_COMMAND, 0, id, id, self_->fn())
// The handler receives the id, since one function serves the whole range.
#define ON_COMMAND_RANGE(id1, id2, fn) AFX_MSG_ENTRY(WM_COMMAND, 0, id1, id2, self_->fn(LOWORD(wParam_)))
#define ON_CONTROL(code, id, fn) AFX_MSG_ENTRY(WM_COMMAND, code, id, id, self_->fn())
#define ON_CONTROL_RANGE(code, id1, id2, fn) AFX_MSG_ENTRY(WM_COMMAND, code, id1, id2, self_->fn(LOWORD(wParam_)))
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
// The handler gets result_ and writes its answer there; leaving it untouched answers 0 unless an
// earlier reflected handler stored a value.
#define ON_NOTIFY(code, id, fn) AFX_MSG_ENTRY(WM_NOTIFY, code, id, id, self_->fn(reinterpret_cast<NMHDR*>(lParam_), result_))
// The range is matched against the id in the header, while the handler is given the id from
// wparam.
#define ON_NOTIFY_RANGE(code, id1, id2, fn) AFX_MSG_ENTRY(WM_NOTIFY, code, id1, id2, self_->fn(static_cast<UINT>(wParam_), reinterpret_cast<NMHDR*>(lParam_), result_))
// For a control that handles its own notifications. The entry counts as handled, so the parent's
// ON_NOTIFY entry for the same code does not run.
#define ON_NOTIFY_REFLECT(code, fn) AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, self_->fn(reinterpret_cast<NMHDR*>(lParam_), result_))
// The body returns by itself, ahead of the macro's fixed true. A handler that returns FALSE lets
// the parent's own entry run next.
#define ON_NOTIFY_REFLECT_EX(code, fn) AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, return self_->fn(reinterpret_cast<NMHDR*>(lParam_), result_) != FALSE)
// The control's counterpart of ON_CONTROL: matched by code alone, and it stops the command from
// reaching the parent's entry.
#define ON_CONTROL_REFLECT(code, fn) AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self_->fn())
// The variable is read once, when the class's table is first built, so it must hold its registered
// number before an object of the class handles its first message. Later changes to it have no
// effect on the entry.
#define ON_REGISTERED_MESSAGE(msg_var, fn) AFX_MSG_ENTRY(msg_var, 0, 0, 0, *result_ = self_->fn(wParam_, lParam_))

// Registered message numbers (0xC000 and up), one per name for the process.
UINT RegisterWindowMessageA(LPCSTR name);
#define RegisterWindowMessage RegisterWindowMessageA
