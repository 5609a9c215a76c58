/*
 * Composes a dialog and its child windows into one picture and copies that to the screen. OnPaint
 * prepares the picture and calls Draw, which paints the background and then the visible children;
 * those that paint themselves come back in not_drawn and are redrawn after the copy. A press on
 * the background starts a window move through StartMove; OnMoving notes that the window moved, and
 * the button-up posted afterwards lets OnLButtonUp decide on docking. Dock parks the window mostly
 * off screen and OnMouseMove brings it back, both through m_docked_edge.
 */
#include "libzorvelui/UIDialogBase.h"

#include <cstring>
#include <vector>

#include "libzorvelui/UIStatic.h"

namespace
{
constexpr UINT print_flags = PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN | PRF_OWNED;
// Control classes whose own white background the composed picture must not show through.
const char* const opaque_classes[] = {"Edit", "ComboLBox", "msctls_trackbar32", "SysTreeView32", "Static", "SysListView32"};
constexpr int no_distance = 1000000;
// How much of a docked window stays visible at each edge.
constexpr int left_showing = 4, right_showing = 5, top_showing = 4, bottom_showing = 5;

// GetWindow walks the siblings from the top of the z-order down, so each child is put in front of
// the earlier ones. Drawing in the resulting order lets upper windows cover lower ones.
std::vector<CWnd*> children_bottom_up(const CWnd* wnd)
{
    std::vector<CWnd*> children;
    for (CWnd* child = wnd->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        children.insert(children.begin(), child);
    return children;
}

// GetWindow may hand out a temporary wrapper of plain CWnd type, on which the cast would fail, so
// the object is looked up by handle. Null means a plain control or no window.
CUIControlBase* skinned(CWnd* wnd)
{
    return wnd ? dynamic_cast<CUIControlBase*>(CWnd::FromHandlePermanent(wnd->m_hWnd)) : nullptr;
}
}

BEGIN_MESSAGE_MAP(CUIDialogBase, CDialogEx)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
    ON_WM_SHOWWINDOW()
    ON_WM_MOVING()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CUIDialogBase::CUIDialogBase(const char* module_name, int template_id, const char* image_name, CWnd* parent)
    : m_parent(parent), m_module_name(module_name ? module_name : ""), m_template_id(template_id)
{
    if (image_name && *image_name)
        SetImageResource(image_name, true);
}

CUIDialogBase::~CUIDialogBase()
{
    if (IsWindow(m_hWnd))
        DestroyWindow();
}

// The named module must already be loaded, since GetModuleHandleA does not load it. The result
// points into the module's resource memory: it is not freed and is valid only while the module
// stays loaded.
const SDialogTemplate* CUIDialogBase::find_template() const
{
    HMODULE module = GetModuleHandleA(m_module_name.c_str());
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(m_template_id), RT_DIALOG);
    if (!resource)
        return nullptr;
    return static_cast<const SDialogTemplate*>(LockResource(LoadResource(module, resource)));
}

int CUIDialogBase::Initialize(CWnd* parent, bool)
{
    if (const SDialogTemplate* t = find_template())
        CreateIndirect(t, parent);
    return 0;
}

int CUIDialogBase::Do_modal()
{
    m_nFlags = 0;
    m_lpDialogTemplate = nullptr;
    InitModalIndirect(find_template(), m_parent);
    return static_cast<int>(DoModal());
}

INT_PTR CUIDialogBase::DoModal() { return CDialogEx::DoModal(); }

BOOL CUIDialogBase::OnInitDialog()
{
    m_full_repaint = 1;
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
    // RDW_UPDATENOW paints before the call returns, so the first picture is drawn before the base
    // class initialises the dialog.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return CDialogEx::OnInitDialog();
}

void CUIDialogBase::OnOK() {}
void CUIDialogBase::OnCancel() {}
void CUIDialogBase::OnShow() {}
void CUIDialogBase::OnHide() {}

void CUIDialogBase::StartMove(CPoint& point)
{
    // Presents the press as one on the caption, which starts the system's move loop; SendMessageA
    // returns when the drag is over.
    SendMessageA(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(point.x, point.y));
    // The move loop swallowed the real button-up, which ends docking decisions.
    PostMessageA(WM_LBUTTONUP, 0, 0);
}

void CUIDialogBase::DrawColorBackground(bool enable, COLORREF colour)
{
    m_color_fill = enable;
    m_fill_colour = colour;
}

void CUIDialogBase::Set_title_static(CUIStatic* title)
{
    m_title = title;
    if (m_title)
    {
        std::string text;
        GetWindowTextA(text);
        m_title->SetWindowTextA(text.c_str());
    }
}

// edges combines EDockEdge bits, for example 5 for left and top. distance is an exclusive limit:
// with 20, a measure of 19 docks and 20 does not.
void CUIDialogBase::Set_dock(char edges, int distance)
{
    m_dock_enabled = 1;
    m_dock_edges = edges;
    m_dock_distance = distance;
}

void CUIDialogBase::Dock(char edge)
{
    m_docked_edge = edge;
    CRect r;
    GetWindowRect(r);
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    CPoint to;
    // On a screen 1920 pixels wide, a window from 100 to 400 goes to x = 100 - 400 + 4 = -296 at
    // the left edge, leaving 4 pixels visible, or to x = 1915 at the right edge, leaving 5. A
    // combination of edge bits matches no case and moves nothing.
    switch (edge)
    {
    case Dock_left: to = CPoint(r.left - r.right + left_showing, r.top); break;
    case Dock_right: to = CPoint(cx - right_showing, r.top); break;
    case Dock_top: to = CPoint(r.left, r.top - r.bottom + top_showing); break;
    case Dock_bottom: to = CPoint(r.left, cy - bottom_showing); break;
    default: return;
    }
    SetWindowPos(nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// A window from -290 to 10 measures -290 + 300 + 1 = 11 from the left edge; one starting at 1900
// on a 1920-pixel screen measures 20 from the right. Both values shrink as the window is pushed
// past that edge.
int CUIDialogBase::edge_distance(char edge, const CRect& r, int cx, int cy) const
{
    switch (edge)
    {
    case Dock_left: return r.left + (r.right - r.left + 1);
    case Dock_right: return cx - r.left;
    case Dock_top: return r.top;
    case Dock_bottom: return cy - r.top;
    default: return 0;
    }
}

BOOL CUIDialogBase::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    if (message == WM_SETTEXT && m_title)
    {
        m_title->SetWindowTextA(reinterpret_cast<LPCSTR>(lparam));
        m_title->MakeInvalid(nullptr);
    }
    return CDialogEx::OnWndMsg(message, wparam, lparam, result);
}

void CUIDialogBase::OnPaint()
{
    if (!IsWindow(m_hWnd))
        return;
    PAINTSTRUCT paint;
    BeginPaint(&paint);
    // An embedded dialog is painted by its top-level dialog's composition.
    if (!(m_nFlags & WF_MODALLOOP) && GetParent())
    {
        // GetParent also returns the owner of a popup, so the modal flag keeps an owned modal
        // dialog from being taken for an embedded one.
        EndPaint(&paint);
        return;
    }
    CWindowDC window_dc(this);
    CRect client;
    GetClientRect(client);
    CRect area = client;
    if (m_clip_to_paint_area)
    {
        area = paint.rcPaint;
        // An empty paint rectangle or a pending full repaint widens the area to the whole client
        // area. The flag is set at initialisation and on hiding, so the next paint is complete.
        if (area.Width() == 0 || area.Height() == 0 || m_full_repaint)
        {
            area = client;
            m_full_repaint = 0;
        }
        window_dc.IntersectClipRect(area);
    }

    CDC picture;
    picture.CreateCompatibleDC(&window_dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&window_dc, client.Width(), client.Height());
    CBitmap* replaced_bitmap = picture.SelectObject(&bitmap);
    picture.SetBkMode(TRANSPARENT);
    // Starts from what the screen shows, because Draw skips children outside the area and their
    // pixels must stay as they are.
    picture.BitBlt(0, 0, client.Width(), client.Height(), &window_dc, 0, 0, SRCCOPY);
    CGdiObject* replaced_font = picture.SelectStockObject(DEFAULT_GUI_FONT);

    std::list<CWnd*> not_drawn;
    Draw(&picture, 0, 0, &area, &not_drawn);
    window_dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
    // These windows paint themselves, so they must follow the copy, which could otherwise cover
    // them.
    for (CWnd* wnd : not_drawn)
        wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_INTERNALPAINT | RDW_ALLCHILDREN |
                                                RDW_UPDATENOW | RDW_FRAME);

    if (replaced_font)
        picture.SelectObject(replaced_font->m_hObject);
    // The bitmap is destroyed before the device context that holds it, so it has to be selected
    // out first.
    picture.SelectObject(replaced_bitmap);
    EndPaint(&paint);
}

bool CUIDialogBase::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    CWnd* top = GetTopLevelParent();
    CRect top_window, top_client;
    top->GetWindowRect(top_window);
    top->GetClientRect(top_client);
    top->ClientToScreen(top_client);
    // The picture is copied through a window device context, whose origin is the window's outer
    // corner, so client coordinates need this shift. With the window at 100 and its client area at
    // 108, fx is 8.
    const int fx = top_client.left - top_window.left, fy = top_client.top - top_window.top;
    CRect own;
    GetClientRect(own);
    ClientToScreen(own);
    top->ScreenToClient(own);
    own.OffsetRect(fx, fy);

    if (m_image)
        DrawImage(dc, x + fx, y + fy, CZImage(), false, false);
    else if (m_color_fill)
        dc->FillSolidRect(own, m_fill_colour);

    for (CWnd* child : children_bottom_up(this))
    {
        if (!child->IsWindowVisible())
            continue;
        CRect r;
        child->GetWindowRect(r);
        top->ScreenToClient(r);
        r.OffsetRect(fx, fy);
        CRect common;
        // With a null clip no child is left out; otherwise one that does not touch the clip is
        // skipped.
        if (clip && !common.IntersectRect(&r, clip))
            continue;
        if (CUIControlBase* control = skinned(child))
        {
            if (!control->Draw(dc, r.left, r.top, clip, not_drawn) && not_drawn)
                not_drawn->push_back(child);
        }
        else
        {
            dc->SetBkMode(TRANSPARENT);
            PrintToDC(child, dc, r.left, r.top, print_flags);
            CRect own_coords;
            child->GetWindowRect(own_coords);
            ScreenToClient(own_coords);
            ValidateRect(own_coords);
        }
    }
    return true;
}

// The same region is handed down to the visible skinned children, and embedded dialogs pass it on
// in turn; plain controls contribute nothing.
void CUIDialogBase::GetReservedScreenRgn(CRgn* rgn)
{
    for (CWnd* child : children_bottom_up(this))
        if (child->IsWindowVisible())
            if (CUIControlBase* control = skinned(child))
                control->GetReservedScreenRgn(rgn);
}

BOOL CUIDialogBase::OnEraseBkgnd(CDC*) { return TRUE; }

void CUIDialogBase::OnLButtonDown(UINT flags, CPoint point)
{
    CDialogEx::OnLButtonDown(flags, point);
    if (!GetClickAnywhereMove())
        return;
    // The window layer's move loop takes the press point in screen coordinates.
    CPoint screen = point;
    ClientToScreen(&screen);
    if (!GetParent())
    {
        StartMove(screen);
        return;
    }
    CWnd* top = GetTopLevelParent();
    if (auto* dialog = dynamic_cast<CUIDialogBase*>(top))
        dialog->StartMove(screen);
    else
        top->SendMessageA(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(screen.x, screen.y));
}

HBRUSH CUIDialogBase::OnCtlColor(CDC* dc, CWnd* wnd, UINT)
{
    char name[256] = {};
    if (wnd)
        GetClassNameA(wnd->m_hWnd, name, sizeof name);
    // The match is exact and case-sensitive. An unlisted class, or a null wnd, gets the hollow
    // brush, so the composed background stays visible behind its text.
    for (const char* opaque : opaque_classes)
        if (std::strcmp(name, opaque) == 0)
        {
            dc->SetBkMode(OPAQUE);
            dc->SetBkColor(RGB(255, 255, 255));
            return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        }
    dc->SetBkMode(TRANSPARENT);
    dc->SetBkColor(RGB(255, 255, 255));
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
}

void CUIDialogBase::OnShowWindow(BOOL show, UINT)
{
    if (show)
        OnShow();
    else
    {
        m_full_repaint = 1;
        OnHide();
    }
}

void CUIDialogBase::OnMoving(UINT side, LPRECT rect)
{
    CDialogEx::OnMoving(side, rect);
    m_moving = 1;
}

void CUIDialogBase::OnLButtonUp(UINT flags, CPoint point)
{
    CDialogEx::OnLButtonUp(flags, point);
    if (!m_moving)
        return;
    m_moving = 0;
    CRect r;
    GetWindowRect(r);
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    if (!m_dock_enabled || (r.left == 0 && r.top == 0))
    {
        CDialogEx::OnLButtonUp(flags, point);
        return;
    }
    int best = no_distance;
    char chosen = 0;
    for (char edge : {Dock_left, Dock_right, Dock_top, Dock_bottom})
    {
        if (!(m_dock_edges & edge))
            continue;
        const int distance = edge_distance(edge, r, cx, cy);
        // The strict comparison keeps the earlier edge on a tie, in the order left, right, top,
        // bottom.
        if (distance < best)
        {
            best = distance;
            chosen = edge;
        }
    }
    if (chosen && best < m_dock_distance)
    {
        Dock(chosen);
        return;
    }
    if (m_docked_edge)
    {
        // Enabled edges were settled above, so only a remembered edge that m_dock_edges lacks can
        // still be within the limit here. Beyond the limit the edge is forgotten, and OnMouseMove
        // stops repositioning the window.
        if (edge_distance(static_cast<char>(m_docked_edge), r, cx, cy) < m_dock_distance)
            Dock(static_cast<char>(m_docked_edge));
        else
            m_docked_edge = 0;
    }
}

void CUIDialogBase::OnMouseMove(UINT flags, CPoint point)
{
    CDialogEx::OnMouseMove(flags, point);
    CRect r;
    GetWindowRect(r);
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    CPoint to;
    // While an edge is remembered, a mouse move over the window brings it fully into view. At the
    // right edge, a window 300 wide on a 1920-pixel screen goes to x = 1920 - 300 - 1 = 1619.
    switch (m_docked_edge)
    {
    case Dock_left: to = CPoint(0, r.top); break;
    case Dock_right: to = CPoint(cx - r.Width() - 1, r.top); break;
    case Dock_top: to = CPoint(r.left, 0); break;
    case Dock_bottom: to = CPoint(r.left, cy - r.Height() - 1); break;
    default: return;
    }
    SetWindowPos(nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CUIDialogBase::OnMouseLeave() { CDialogEx::OnMouseLeave(); }

BOOL CUIDialogBase::OnSetCursor(CWnd* wnd, UINT hit_test, UINT message)
{
    CDialogEx::OnSetCursor(wnd, hit_test, message);
    if (CUIControlBase* control = skinned(wnd))
        control->SetCursor(wnd, hit_test, message);
    return TRUE;
}
