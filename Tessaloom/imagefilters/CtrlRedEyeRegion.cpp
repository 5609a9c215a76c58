#include "Tessaloom/imagefilters/CtrlRedEyeRegion.h"

#include <cmath>

#include <Magick++/Image.h>

namespace
{
constexpr COLORREF mark_fill = RGB(200, 200, 255);
constexpr BYTE mark_opacity = 130;
constexpr COLORREF mark_outline = RGB(0, 255, 0);
}  // namespace

BEGIN_MESSAGE_MAP(CCtrlRedEyeRegion, CPaintedStatic)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CCtrlRedEyeRegion::CCtrlRedEyeRegion(IRedEyeRegionCallback* callback) : m_callback(callback) {}

void CCtrlRedEyeRegion::PreSubclassWindow()
{
    CPaintedStatic::PreSubclassWindow();
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY);
}

void CCtrlRedEyeRegion::Set_image(const Magick::Image& image)
{
    m_image_width = static_cast<int>(image.columns());
    m_image_height = static_cast<int>(image.rows());
    Invalidate_area();
}

void CCtrlRedEyeRegion::Clear_regions()
{
    m_regions.clear();
    m_current = nullptr;
    Invalidate_area();
}

bool CCtrlRedEyeRegion::Region_contains(const SRedEyeRegion& region, int x, int y)
{
    const int64_t dx = std::llabs(static_cast<int64_t>(x) - region.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(y) - region.y);
    if (dx > region.radius || dy > region.radius)
        return false;
    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    return static_cast<float>(region.radius) >= distance;
}

bool CCtrlRedEyeRegion::Is_marked(int x, int y) const
{
    if (m_regions.empty())
        return true;
    for (const SRedEyeRegion& region : m_regions)
        if (Region_contains(region, x, y))
            return true;
    return false;
}

SRedEyeRegion* CCtrlRedEyeRegion::Find_region(int x, int y)
{
    for (SRedEyeRegion& region : m_regions)
        if (Region_contains(region, x, y))
            return &region;
    return nullptr;
}

SRedEyeFit CCtrlRedEyeRegion::Get_fit() const
{
    const int image_w = Get_reference_width();
    const int image_h = Get_reference_height();
    CRect window;
    if (m_hWnd)
        GetWindowRect(&window);
    const int w = window.Width();
    const int h = window.Height();
    if (w <= 0 || h <= 0)
        return {0, 0, 1.0f};
    const float ri = static_cast<float>(image_h) / static_cast<float>(image_w);
    const float rc = static_cast<float>(h) / static_cast<float>(w);
    if (rc < ri)
    {
        const int m = static_cast<int>(h / static_cast<double>(ri));
        return {(w - m) / 2, 0, static_cast<float>(m) / static_cast<float>(image_w)};
    }
    return {0, (h - static_cast<int>(static_cast<double>(ri) * w)) / 2, static_cast<float>(w) / static_cast<float>(image_w)};
}

CPoint CCtrlRedEyeRegion::to_image(CPoint point) const
{
    const SRedEyeFit fit = Get_fit();
    return CPoint(static_cast<int>(static_cast<float>(point.x - fit.x_offset) / fit.scale),
                  static_cast<int>(static_cast<float>(point.y - fit.y_offset) / fit.scale));
}

void CCtrlRedEyeRegion::Invalidate_area()
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return;
    CWnd* top = GetTopLevelParent();
    if (!top)
        return;
    CRect rect;
    GetWindowRect(&rect);
    top->ScreenToClient(&rect);
    top->InvalidateRect(&rect, TRUE);
}

void CCtrlRedEyeRegion::Paint(CDC* dc)
{
    if (!dc || !m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const SRedEyeFit fit = Get_fit();

    // The light blue layer blended through each circle's clip.
    CDC layer;
    layer.CreateCompatibleDC(dc);
    CBitmap layer_bitmap;
    layer_bitmap.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    CBitmap* old_bitmap = layer.SelectObject(&layer_bitmap);
    layer.FillSolidRect(&client, mark_fill);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, mark_opacity, 0};

    CPen pen(PS_SOLID, 2, mark_outline);
    for (const SRedEyeRegion& region : m_regions)
    {
        const int cx = static_cast<int>(static_cast<float>(region.x) * fit.scale + static_cast<float>(fit.x_offset));
        const int cy = static_cast<int>(static_cast<float>(region.y) * fit.scale + static_cast<float>(fit.y_offset));
        const int rr = static_cast<uint16_t>(static_cast<int>(static_cast<float>(region.radius) * fit.scale));
        CRgn clip;
        clip.CreateEllipticRgn(cx - rr, cy - rr, cx + rr, cy + rr);
        dc->SelectClipRgn(&clip);
        dc->AlphaBlend(0, 0, client.Width(), client.Height(), &layer, 0, 0, client.Width(), client.Height(), blend);
        dc->SelectClipRgn(nullptr);

        CPen* old_pen = dc->SelectObject(&pen);
        CGdiObject* old_brush = dc->SelectStockObject(NULL_BRUSH);
        dc->Ellipse(cx - rr, cy - rr, cx + rr, cy + rr);
        dc->SelectObject(old_pen);
        if (old_brush)
            dc->SelectObject(old_brush->m_hObject);
    }
    layer.SelectObject(old_bitmap);
}

void CCtrlRedEyeRegion::OnLButtonDown(UINT, CPoint point)
{
    const CPoint at = to_image(point);
    if (SRedEyeRegion* region = Find_region(static_cast<int>(at.x), static_cast<int>(at.y)))
    {
        m_new_region = false;
        m_grab = CPoint(at.x - region->x, at.y - region->y);
        m_current = region;
    }
    else
    {
        m_new_region = true;
        m_regions.push_back({static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), 0});
        m_current = &m_regions.back();
    }
    m_tracking = true;
    SetCapture();
}

void CCtrlRedEyeRegion::OnMouseMove(UINT, CPoint point)
{
    if (!m_tracking || !m_current)
        return;
    const CPoint at = to_image(point);
    if (m_new_region)
    {
        const float dx = static_cast<float>(at.x - m_current->x);
        const float dy = static_cast<float>(at.y - m_current->y);
        m_current->radius = static_cast<uint16_t>(static_cast<int>(std::sqrt(dx * dx + dy * dy)));
    }
    else
    {
        m_current->x = at.x - m_grab.x;
        m_current->y = at.y - m_grab.y;
    }
    Invalidate_area();
}

void CCtrlRedEyeRegion::OnLButtonUp(UINT, CPoint)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    m_current = nullptr;
    ReleaseCapture();
    Invalidate_area();
    if (m_callback)
        m_callback->On_regions_changed();
}
