/*
 * Shows a photo and lets the user mark circles on it with the mouse. Circles are kept in image
 * coordinates; Get_fit supplies the scale and offsets by which Paint turns them into control
 * coordinates and to_image turns mouse points back. A press picks an existing circle or adds one,
 * moves then shift or size it, and the release ends the gesture and tells the callback. Between
 * press and release m_current points into m_regions, so the list must not change underneath it.
 */
#include "Tessaloom/imagefilters/CtrlRedEyeRegion.h"

#include <cmath>
#include <limits>

#include <Magick++/Image.h>

#include "Tessaloom/formats/Utility.h"
#include "platform/ui/Image.h"

namespace
{
constexpr COLORREF mark_fill = RGB(200, 200, 255);
constexpr BYTE mark_opacity = 130;
constexpr COLORREF mark_outline = RGB(0, 255, 0);
// The picture under the marks needs no more pixels than the control shows.
constexpr size_t picture_size = 512;

// The light blue over what lies beneath, at the constant opacity, inside the circle's box:
// a disc of per-pixel alpha, the same as a fill through an elliptic clip.
void blend_disc(CDC* dc, int cx, int cy, int rr)
{
    const int size = 2 * rr;
    if (size <= 0)
        return;
    CImage disc;
    if (!disc.Create(size, size, 32))
        return;
    // AC_SRC_ALPHA expects colours already multiplied by their alpha: 200 becomes 200 * 130 / 255
    // = 101, and 255 becomes 130.
    const auto premultiplied = [](int channel) { return static_cast<unsigned char>(channel * mark_opacity / 255); };
    const double r2 = static_cast<double>(rr) * rr;
    for (int y = 0; y < size; ++y)
    {
        auto* pixel = static_cast<unsigned char*>(disc.GetBits()) + y * disc.GetPitch();
        for (int x = 0; x < size; ++x, pixel += 4)
        {
            // Measured from the pixel's centre, which keeps the disc symmetric. With rr = 2 the
            // corner pixel is at (-1.5, -1.5), 4.5 against 4, and stays out; its neighbour at
            // (-0.5, -1.5) gives 2.5 and is filled.
            const double dx = x + 0.5 - rr, dy = y + 0.5 - rr;
            if (dx * dx + dy * dy > r2)
                continue;  // zero-filled: fully transparent
            pixel[0] = premultiplied(GetBValue(mark_fill));
            pixel[1] = premultiplied(GetGValue(mark_fill));
            pixel[2] = premultiplied(GetRValue(mark_fill));
            pixel[3] = mark_opacity;
        }
    }
    // The constant alpha of 255 leaves the per-pixel alpha as the only opacity.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc->m_hDC, cx - rr, cy - rr, size, size, disc.GetDC(), 0, 0, size, size, blend);
    disc.ReleaseDC();
}
}  // namespace

BEGIN_MESSAGE_MAP(CCtrlRedEyeRegion, CPaintedStatic)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CCtrlRedEyeRegion::CCtrlRedEyeRegion(IRedEyeRegionCallback* callback) : m_callback(callback) {}

CCtrlRedEyeRegion::~CCtrlRedEyeRegion() = default;

void CCtrlRedEyeRegion::PreSubclassWindow()
{
    CPaintedStatic::PreSubclassWindow();
    // The old type bits are cleared first because the static types are values, not flags that
    // combine. Without SS_NOTIFY a static control lets mouse messages through to its parent, and
    // no circle could be drawn.
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY);
}

// Keeps the full size of the image even when the picture is reduced, since Paint scales from that
// size. The circles already drawn are left alone.
void CCtrlRedEyeRegion::Set_image(const Magick::Image& image)
{
    m_image_width = static_cast<int>(image.columns());
    m_image_height = static_cast<int>(image.rows());
    m_picture.reset();
    if (m_image_width > 0 && m_image_height > 0)
    {
        Magick::Image small = image;
        // Only for larger images, as sampling would also enlarge a small one. The proportions are
        // kept: 1000 × 500 becomes 512 × 256.
        if (image.columns() > picture_size || image.rows() > picture_size)
            small.sample(Magick::Geometry(picture_size, picture_size));
        m_picture.reset(Create_preview_bitmap(small));
    }
    Invalidate_area();
}

void CCtrlRedEyeRegion::Clear_regions()
{
    m_regions.clear();
    // It may point at a circle just removed.
    m_current = nullptr;
    Invalidate_area();
}

bool CCtrlRedEyeRegion::Region_contains(const SRedEyeRegion& region, int x, int y)
{
    // Widened to 64 bits before subtracting, as the difference of two ints can overflow. The box
    // test then bounds both by the radius, at most 65535, before they are squared.
    const int64_t dx = std::llabs(static_cast<int64_t>(x) - region.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(y) - region.y);
    if (dx > region.radius || dy > region.radius)
        return false;
    const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    // The rim counts as inside: 3 across and 4 down is within radius 5. A radius of 0 holds just
    // its centre.
    return static_cast<float>(region.radius) >= distance;
}

bool CCtrlRedEyeRegion::Is_marked(int x, int y) const
{
    // With no circle drawn, the whole image counts as marked.
    if (m_regions.empty())
        return true;
    for (const SRedEyeRegion& region : m_regions)
        if (Region_contains(region, x, y))
            return true;
    return false;
}

SRedEyeRegion* CCtrlRedEyeRegion::Find_region(int x, int y)
{
    // Where circles overlap, the one added first is found.
    for (SRedEyeRegion& region : m_regions)
        if (Region_contains(region, x, y))
            return &region;
    return nullptr;
}

// For an 800 × 400 image in a 400 × 300 control the width limits: scale 0.5, drawn 200 high, y
// offset 50.
SRedEyeFit CCtrlRedEyeRegion::Get_fit() const
{
    const int image_w = Get_reference_width();
    const int image_h = Get_reference_height();
    CRect window;
    if (m_hWnd)
        GetWindowRect(&window);
    const int w = window.Width();
    const int h = window.Height();
    // A scale of 1 rather than 0, because to_image divides by it.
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

// The reverse of the mapping in Paint: with offset (0, 50) and scale 0.5, the point (100, 150) is
// (200, 200) in the image. Points in the margins are not held to the image's bounds.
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
    // InvalidateRect on the top-level window takes that window's client coordinates.
    top->ScreenToClient(&rect);
    top->InvalidateRect(&rect, TRUE);
}

void CCtrlRedEyeRegion::Paint(CDC* dc)
{
    if (!dc || !m_hWnd)
        return;
    const SRedEyeFit fit = Get_fit();
    if (m_picture)
        m_picture->StretchBlt(dc->m_hDC, fit.x_offset, fit.y_offset, static_cast<int>(static_cast<float>(m_image_width) * fit.scale),
                              static_cast<int>(static_cast<float>(m_image_height) * fit.scale));

    CPen pen(PS_SOLID, 2, mark_outline);
    for (const SRedEyeRegion& region : m_regions)
    {
        const int cx = static_cast<int>(static_cast<float>(region.x) * fit.scale + static_cast<float>(fit.x_offset));
        const int cy = static_cast<int>(static_cast<float>(region.y) * fit.scale + static_cast<float>(fit.y_offset));
        const int rr = static_cast<int>(static_cast<float>(region.radius) * fit.scale);
        blend_disc(dc, cx, cy, rr);
        CPen* old_pen = dc->SelectObject(&pen);
        // Without the null brush, Ellipse would fill the circle and cover the blended disc.
        CGdiObject* old_brush = dc->SelectStockObject(NULL_BRUSH);
        dc->Ellipse(cx - rr, cy - rr, cx + rr, cy + rr);
        // The pen is destroyed when the function ends, so it must not stay selected in the
        // caller's DC.
        dc->SelectObject(old_pen);
        if (old_brush)
            dc->SelectObject(old_brush->m_hObject);
    }
}

void CCtrlRedEyeRegion::OnLButtonDown(UINT, CPoint point)
{
    const CPoint at = to_image(point);
    if (SRedEyeRegion* region = Find_region(static_cast<int>(at.x), static_cast<int>(at.y)))
    {
        m_new_region = false;
        // Remembers where in the circle it was grabbed, so that its centre does not jump to the
        // pointer. Centre (100, 100) pressed at (110, 95) gives (10, -5); a move to (130, 95) puts
        // the centre at (120, 100).
        m_grab = CPoint(at.x - region->x, at.y - region->y);
        m_current = region;
    }
    else
    {
        m_new_region = true;
        m_regions.push_back({static_cast<int32_t>(at.x), static_cast<int32_t>(at.y), 0});
        // Taken after the push, which may move the elements of the list.
        m_current = &m_regions.back();
    }
    m_tracking = true;
    // Moves and the release still arrive when the pointer leaves the control.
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
        // The press fixed the centre; the pointer's distance from it is the radius.
        m_current->radius = Radius_of(std::sqrt(dx * dx + dy * dy));
    }
    else
    {
        m_current->x = at.x - m_grab.x;
        m_current->y = at.y - m_grab.y;
    }
    Invalidate_area();
}

uint16_t CCtrlRedEyeRegion::Radius_of(double length)
{
    constexpr double largest = std::numeric_limits<uint16_t>::max();
    return static_cast<uint16_t>(length >= largest ? largest : length > 0 ? length : 0);
}

void CCtrlRedEyeRegion::OnLButtonUp(UINT, CPoint)
{
    // A release whose press was not on this control is ignored.
    if (!m_tracking)
        return;
    m_tracking = false;
    m_current = nullptr;
    ReleaseCapture();
    Invalidate_area();
    // Told last, once the gesture's state is cleared, and once per gesture rather than on each
    // move.
    if (m_callback)
        m_callback->On_regions_changed();
}
