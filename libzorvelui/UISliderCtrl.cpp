/*
 * Draws a slider from two images into its dialog's composition, while the platform keeps the
 * position and works out the thumb rectangle. Draw records that rectangle, and OnPaint compares it
 * with the current one to decide whether a new composition is needed. The thumb image has to be
 * set before the window is attached, since the thumb length is taken from it in PreSubclassWindow.
 */
#include "libzorvelui/UISliderCtrl.h"

#include "libzorvel/ui/image/ZImageManager.h"

BEGIN_MESSAGE_MAP(CUISliderCtrl, CSliderCtrl)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
END_MESSAGE_MAP()

CUISliderCtrl::CUISliderCtrl() = default;
CUISliderCtrl::~CUISliderCtrl() = default;

void CUISliderCtrl::Set_sliderbar_resource(const char* name)
{
    m_thumb = name && *name ? CZImageManager::Instance().Allocate_image(name) : CZImage();
}

void CUISliderCtrl::Set_background_offset(int x, int y)
{
    m_offset_x = x;
    m_offset_y = y;
}

void CUISliderCtrl::PreSubclassWindow()
{
    CSliderCtrl::PreSubclassWindow();
    if (m_image)
    {
        CRect r;
        GetWindowRect(r);
        // An image 201 pixels wide gives a slider 200 wide; the height stays. The memory context
        // is rebuilt afterwards to follow the new size.
        SetWindowPos(nullptr, 0, 0, static_cast<int>(m_image.Get_width()) - 1, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
        DeleteMemDC();
        CreateMemDC();
    }
    if (m_thumb)
    {
        // The style comes first, as the platform ignores a thumb length without it.
        ModifyStyle(0, TBS_FIXEDLENGTH);
        SetThumbLength(static_cast<int>(m_thumb.Get_width()) * 2);
    }
}

bool CUISliderCtrl::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    if (m_image)
        DrawImage(dc, x + m_offset_x, y + m_offset_y, CZImage(), true, true);
    CRect thumb;
    GetThumbRect(thumb);
    // Kept in the slider's own coordinates, before the shift to x and y, so that OnPaint can
    // compare it directly.
    m_composed_thumb = thumb;
    m_composed = true;
    if (m_thumb)
    {
        thumb.OffsetRect(x, y);
        // A 20 pixel thumb and a 10 pixel image give 5 off each side; a larger image gives a
        // negative value, which widens the rectangle, so it stays centred.
        thumb.DeflateRect((thumb.Width() - static_cast<int>(m_thumb.Get_width())) / 2,
                          (thumb.Height() - static_cast<int>(m_thumb.Get_height())) / 2);
        DrawImage(dc, thumb.left, thumb.top, m_thumb, false, false);
    }
    return true;
}

// Every position change reaches the screen through the dialog's composition. The window layer
// repaints children with every repaint of their parent, so only a moved thumb asks for one.
void CUISliderCtrl::OnPaint()
{
    {
        // The block ends the paint before a new one may be requested below.
        CPaintDC dc(this);
    }
    CRect thumb;
    GetThumbRect(thumb);
    if (!m_composed || thumb != m_composed_thumb)
        MakeInvalid(nullptr);
}

BOOL CUISliderCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CUISliderCtrl::OnCustomDraw(NMHDR*, LRESULT* result) { *result = CDRF_SKIPDEFAULT; }
