/*
 * Gives window controls a shared skin layer: a scaled image, a window sized to fit it, a memory
 * surface, a window shape cut from the image's alpha, and a content rectangle. The class is mixed
 * into window classes and looks its window up at each use, so sizing and repaint calls do nothing
 * while there is none. Repaints are asked of the top-level window. The surface takes its size from
 * the window when created, so a resize has to be followed by DeleteMemDC and CreateMemDC.
 */
#include "libzorvelui/UIControlBase.h"

#include <vector>

#include "libzorvel/ui/image/ZImageManager.h"

namespace
{
constexpr int base_dpi = 96;
// Large fonts at 120 DPI are laid out as if 112 across: the skins were drawn for that width.
constexpr int large_fonts_dpi = 120, large_fonts_width_dpi = 112;
// Alpha below this counts as a hole in the window's shape.
constexpr unsigned long shape_alpha = 0x14;

// The visible children of the window, from the bottom of the Z order to the top.
std::vector<CWnd*> visible_children_bottom_up(const CWnd* wnd)
{
    std::vector<CWnd*> children;
    for (CWnd* child = wnd->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        children.push_back(child);
    std::vector<CWnd*> visible;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->IsWindowVisible())
            visible.push_back(*it);
    return visible;
}
}

float CUIControlBase::Horizontal_dpi_factor(int dpi)
{
    // At 120 DPI this gives 112 / 96, about 1.17, while the height gets 120 / 96 = 1.25; at 144
    // both are 1.5.
    return static_cast<float>(dpi == large_fonts_dpi ? large_fonts_width_dpi : dpi) / base_dpi;
}

float CUIControlBase::Vertical_dpi_factor(int dpi) { return static_cast<float>(dpi) / base_dpi; }

CUIControlBase::CUIControlBase()
{
    HDC screen = ::GetDC(nullptr);
    m_dpi_x = Horizontal_dpi_factor(::GetDeviceCaps(screen, LOGPIXELSX));
    m_dpi_y = Vertical_dpi_factor(::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
}

CUIControlBase::~CUIControlBase() { DeleteMemDC(); }

CWnd* CUIControlBase::window() const
{
    // This class is no CWnd itself, so the cast goes sideways through the complete object. The
    // handle test refuses a window not yet created or already gone.
    CWnd* wnd = dynamic_cast<CWnd*>(const_cast<CUIControlBase*>(this));
    return wnd && IsWindow(wnd->m_hWnd) ? wnd : nullptr;
}

int CUIControlBase::scaled_width(const CZImage& image) const
{
    return static_cast<int>(static_cast<float>(image.Get_width()) * Get_horizontal_percent());
}

int CUIControlBase::scaled_height(const CZImage& image) const
{
    return static_cast<int>(static_cast<float>(image.Get_height()) * Get_vertical_percent());
}

bool CUIControlBase::SetImageResource(const char* name, bool resize)
{
    m_image = name && *name ? CZImageManager::Instance().Allocate_image(name) : CZImage();
    if (resize)
        TestWindowSize(m_image, true);
    return true;
}

// Paints nothing and returns false; it marks the control's own area as valid in the top-level
// window. Visible children are cut out first, so their areas stay as they were.
bool CUIControlBase::Draw(CDC*, int, int, CRect*, std::list<CWnd*>*)
{
    CWnd* wnd = window();
    if (!wnd)
        return false;
    CWnd* top = wnd->GetTopLevelParent();
    CRect area;
    wnd->GetWindowRect(area);
    top->ScreenToClient(area);
    CRgn rest;
    rest.CreateRectRgnIndirect(area);
    for (CWnd* child : visible_children_bottom_up(wnd))
    {
        CRect r;
        child->GetWindowRect(r);
        top->ScreenToClient(r);
        CRgn child_rgn;
        child_rgn.CreateRectRgnIndirect(r);
        rest.CombineRgn(&rest, &child_rgn, RGN_DIFF);
    }
    top->ValidateRgn(&rest);
    return false;
}

void CUIControlBase::GetReservedScreenRgn(CRgn*) {}

HBRUSH CUIControlBase::white_ctl_color(CDC* dc)
{
    if (dc)
    {
        dc->SetBkMode(OPAQUE);
        dc->SetBkColor(RGB(255, 255, 255));
    }
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

BOOL CUIControlBase::SetCursor(CWnd*, UINT, UINT) { return TRUE; }

CZImage CUIControlBase::GetImage() const { return m_image ? m_image : CZImage(); }

void CUIControlBase::DrawImage(CDC* dc, int x, int y, CZImage image, bool stretch_width, bool stretch_height) const
{
    const CZImage& drawn = image ? image : m_image;
    if (!drawn || !dc)
        return;
    CRect r;
    CWnd* wnd = window();
    if (wnd)
        wnd->GetWindowRect(r);
    int width = stretch_width ? r.Width() : scaled_width(drawn);
    int height = stretch_height ? r.Height() : scaled_height(drawn);
    // CZImage::Draw takes 0 as the natural size, so an image scaled down to nothing has to be
    // stopped here.
    if (width != 0 && height != 0)
        drawn.Draw(dc->m_hDC, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void CUIControlBase::TestWindowSize(CZImage image, bool force)
{
    CWnd* wnd = window();
    if (!wnd || !image)
        return;
    CRect outer, client;
    wnd->GetWindowRect(outer);
    wnd->GetClientRect(client);
    wnd->ClientToScreen(client);
    // The left border counts for both sides, while top and bottom are measured apart. With bx 3,
    // by 22 and bb 3, an image of 100 x 50 forces a window of 105 x 74.
    int bx = client.left - outer.left, by = client.top - outer.top, bb = outer.bottom - client.bottom;
    int w = scaled_width(image), h = scaled_height(image);
    // Unforced, the window is resized only when the image exceeds the client area by more than a
    // pixel both ways; too wide alone changes nothing.
    if (force)
    {
        // The window ends one pixel short of the image each way; the surface holds all of it.
        wnd->SetWindowPos(nullptr, 0, 0, w + 2 * bx - 1, h + by + bb - 1, SWP_NOMOVE | SWP_NOZORDER);
        DeleteMemDC();
        CreateMemDC();
    }
    else if (w > client.Width() + 1 && h > client.Height() + 1)
        ResizeWindow(w + 2 * bx, h + by + bb);
}

void CUIControlBase::ResizeWindow(int width, int height)
{
    CWnd* wnd = window();
    if (!wnd)
        return;
    wnd->SetWindowPos(nullptr, 0, 0, width - 1, height - 1, SWP_NOMOVE | SWP_NOZORDER);
    DeleteMemDC();
    CreateMemDC();
}

void CUIControlBase::CreateMemDC()
{
    CWnd* wnd = window();
    // An existing surface is kept even if the window has changed size, which is why callers delete
    // it first.
    if (!wnd || m_mem_dc.m_hDC)
        return;
    CRect r;
    wnd->GetWindowRect(r);
    CDC* screen = wnd->GetDC();
    m_mem_dc.CreateCompatibleDC(screen);
    // The bitmap is made from the window's DC because a new memory DC holds a monochrome bitmap
    // and would yield another. A window of 105 x 74 gets a surface of 106 x 75.
    m_mem_bitmap.CreateCompatibleBitmap(screen, r.Width() + 1, r.Height() + 1);
    wnd->ReleaseDC(screen);
    m_replaced_bitmap = m_mem_dc.SelectObject(&m_mem_bitmap);
}

void CUIControlBase::DeleteMemDC()
{
    if (m_mem_dc.m_hDC)
    {
        // GDI does not delete a bitmap that is still selected, so the first one goes back before
        // the DC and the bitmap go.
        if (m_replaced_bitmap)
            m_mem_dc.SelectObject(m_replaced_bitmap);
        m_mem_dc.DeleteDC();
    }
    m_replaced_bitmap = nullptr;
    m_mem_bitmap.DeleteObject();
}

void CUIControlBase::OnInitialized()
{
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
}

void CUIControlBase::MakeWindowRgn(CRect& skip)
{
    CWnd* wnd = window();
    if (!wnd || !m_image)
        return;
    CRect outer, client;
    wnd->GetWindowRect(outer);
    wnd->GetClientRect(client);
    wnd->ClientToScreen(client);
    int dx = client.left - outer.left, dy = client.top - outer.top;
    CRgn shape, inner;
    shape.CreateRectRgn(0, 0, outer.Width(), outer.Height());
    inner.CreateRectRgn(dx, dy, dx + client.Width(), dy + client.Height());
    // The client area lies inside the window, so XOR leaves just the frame, which stays part of
    // the shape whatever the image holds.
    shape.CombineRgn(&shape, &inner, RGN_XOR);

    const float sx = Get_horizontal_percent(), sy = Get_vertical_percent();
    const int width = scaled_width(m_image), height = scaled_height(m_image);
    const CZImage image = m_image;
    CRgn run;
    run.CreateRectRgn(0, 0, 0, 0);
    auto add_run = [&](int from, int to, int row) {
        run.SetRectRgn(from + dx, row + dy, to + dx, row + 1 + dy);
        shape.CombineRgn(&shape, &run, RGN_OR);
    };
    // An inverted block (a border wider than half the window) skips nothing; taken as it
    // stands, its right edge would send the scan back to its left edge for ever.
    const bool skips = skip.left < skip.right && skip.top < skip.bottom;
    for (int i = 0; i < height; ++i)
    {
        // s is where the open run starts and j the column being read; s == j means no run is open.
        // In a row of 5 with a hole at column 2, the runs are 0 to 2 and 3 to 5, right ends
        // excluded.
        int s = 0, j = 0;
        while (j < width)
        {
            // With a block from 2 to 6, a run open since column 0 carries on across it; if column
            // 1 was a hole, the next run starts at 6.
            if (skips && j == skip.left && skip.top <= i && i < skip.bottom)
            {
                // The skipped block joins a run open at its left edge and is left out otherwise.
                if (s == j)
                    s = skip.right;
                j = skip.right;
                // The column after the block is read like any other.
                if (j >= width)
                    break;
            }
            // Dividing by the scale leads back to the source pixel: column 4 at 1.5 reads column
            // 2. A point outside the bitmap reads 0 and so becomes a hole.
            unsigned long pixel = image.Get_pixel(static_cast<int>(static_cast<float>(j) / sx),
                                                  static_cast<int>(static_cast<float>(i) / sy));
            if ((pixel >> 24) < shape_alpha)
            {
                if (s != j)
                    add_run(s, j, i);
                s = j + 1;
            }
            ++j;
        }
        if (s != j)
            add_run(s, j, i);
    }
    // After SetWindowRgn succeeds the system owns the region; Detach keeps the destructor of shape
    // from deleting it.
    wnd->SetWindowRgn(static_cast<HRGN>(shape.Detach()), TRUE);
}

void CUIControlBase::MakeWindowRgn(UINT border)
{
    CWnd* wnd = window();
    if (!wnd)
        return;
    CRect r;
    wnd->GetWindowRect(r);
    // In a 100 x 40 window a border of 5 skips columns 5 to 95 of rows 5 to 35; a border of 25
    // puts the top at 25 and the bottom at 15, so nothing is skipped.
    CRect skip(0, 0, r.Width(), r.Height());
    skip.DeflateRect(static_cast<int>(border), static_cast<int>(border));
    MakeWindowRgn(skip);
}

void CUIControlBase::MakeInvalid(CRect* rect)
{
    CWnd* wnd = window();
    if (!wnd)
        return;
    CRect area;
    if (rect)
    {
        area = *rect;
        wnd->ClientToScreen(area);
    }
    else
        wnd->GetWindowRect(area);
    CWnd* top = wnd->GetTopLevelParent();
    top->ScreenToClient(area);
    top->InvalidateRect(area, TRUE);
}

void CUIControlBase::MoveTo(int x, int y)
{
    // SWP_NOREDRAW leaves the old and the new place unpainted until the caller invalidates them.
    if (CWnd* wnd = window())
        wnd->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

void CUIControlBase::Show()
{
    if (CWnd* wnd = window())
        wnd->ShowWindow(SW_SHOW);
    MakeInvalid(nullptr);
}

void CUIControlBase::Hide()
{
    // A hidden window keeps its rectangle, so MakeInvalid can still name the area to repaint
    // without it.
    if (CWnd* wnd = window())
        wnd->ShowWindow(SW_HIDE);
    MakeInvalid(nullptr);
}

void CUIControlBase::PrintToDC(CWnd* wnd, CDC* dc, int x, int y, DWORD flags)
{
    if (!wnd || !dc || !m_mem_dc.m_hDC)
        return;
    CRect r;
    wnd->GetWindowRect(r);
    int w = r.Width(), h = r.Height();
    // What lies under the window stays where it paints only part of itself.
    m_mem_dc.BitBlt(0, 0, w, h, dc, x, y, SRCCOPY);
    // SendMessageA returns once the window has handled the message, so the copy back comes after
    // its drawing.
    wnd->SendMessageA(WM_PRINT, reinterpret_cast<WPARAM>(m_mem_dc.m_hDC), static_cast<LPARAM>(flags));
    dc->BitBlt(x, y, w, h, &m_mem_dc, 0, 0, SRCCOPY);
}

void CUIControlBase::SetPercent(float horizontal, float vertical)
{
    m_percent_x = horizontal;
    m_percent_y = vertical;
    if (m_image)
        TestWindowSize(m_image, true);
    MakeInvalid(nullptr);
}

void CUIControlBase::Set_content_rect(int x, int y, UINT width, UINT height)
{
    m_content_x = x;
    m_content_y = y;
    m_content_width = width;
    m_content_height = height;
}

void CUIControlBase::Get_content_rect(int* x, int* y, UINT* width, UINT* height) const
{
    const float sx = Get_horizontal_percent(), sy = Get_vertical_percent();
    CRect r;
    if (CWnd* wnd = window())
        wnd->GetWindowRect(r);
    if (x)
        *x = static_cast<int>(static_cast<float>(m_content_x) * sx);
    if (y)
        *y = static_cast<int>(static_cast<float>(m_content_y) * sy);
    // A stored width of 0 stands for the window's whole width, which is not scaled: at 1.5 in a
    // window 200 wide, x 10 with width 0 gives 15 and 200.
    if (width)
        *width = m_content_width ? static_cast<UINT>(static_cast<float>(m_content_width) * sx) : static_cast<UINT>(r.Width());
    if (height)
        *height = m_content_height ? static_cast<UINT>(static_cast<float>(m_content_height) * sy) : static_cast<UINT>(r.Height());
}

CRect CUIControlBase::Get_content_rect() const
{
    int x = 0, y = 0;
    UINT width = 0, height = 0;
    Get_content_rect(&x, &y, &width, &height);
    return CRect(x, y, x + static_cast<int>(width), y + static_cast<int>(height));
}

void CUIControlBase::Track_mouse_event()
{
    CWnd* wnd = window();
    if (!wnd)
        return;
    TRACKMOUSEEVENT event{sizeof(TRACKMOUSEEVENT), TME_LEAVE, wnd->m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&event);
}
