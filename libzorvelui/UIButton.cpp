/*
 * Picks a button face from the skin images by state and paints it, with the foreground image and
 * the caption over it, when Draw is called. Changes of hover or latch only invalidate the button's
 * area. Draw records the look it painted and DrawItem compares against it, so a platform repaint
 * of an unchanged button does not start another composition.
 */
#include "libzorvelui/UIButton.h"

#include <string>

#include "libzorvel/ui/image/ZImageManager.h"

namespace
{
// Without a pressed image a pushed button shows its normal face moved by this much.
constexpr int pushed_shift = 2;

CZImage skin_image(const char* name)
{
    return name && *name ? CZImageManager::Instance().Allocate_image(name) : CZImage();
}
}

BEGIN_MESSAGE_MAP(CUIButton, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CUIButton::CUIButton() = default;

CUIButton::~CUIButton()
{
    if (m_font)
        DeleteObject(m_font);
}

bool CUIButton::SetDisabledBackResource(const char* name)
{
    m_disabled = skin_image(name);
    return static_cast<bool>(m_disabled);
}

bool CUIButton::SetPressedDownResource(const char* name)
{
    m_pressed = skin_image(name);
    // Before the window exists there is nothing to resize; PreSubclassWindow makes the same check
    // later.
    if (m_pressed && window())
        TestImageSize(m_pressed);
    return true;
}

bool CUIButton::SetForgroundResource(const char* name)
{
    m_foreground = skin_image(name);
    return static_cast<bool>(m_foreground);
}

void CUIButton::Set_hot_item_image(const char* name) { m_hot = skin_image(name); }

void CUIButton::SetPressState(bool pressed)
{
    m_press_state = pressed;
    MakeInvalid(nullptr);
}

void CUIButton::Set_font(void* font)
{
    if (m_font && m_font != font)
        DeleteObject(m_font);
    m_font = static_cast<HFONT>(font);
}

void CUIButton::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    // The owner-draw style sends the platform's paint requests to DrawItem.
    ModifyStyle(0, BS_OWNERDRAW);
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
    m_hover = false;
    if (m_image)
        TestImageSize(m_image);
    if (m_pressed)
        TestImageSize(m_pressed);
}

void CUIButton::TestImageSize(CZImage image)
{
    if (!window())
        return;
    CRect r;
    GetWindowRect(r);
    const int width = static_cast<int>(image.Get_width()), height = static_cast<int>(image.Get_height());
    // An image of 100 x 30 needs a window of 101 x 31; a window of 80 x 20 is enlarged to that and
    // the memory surface rebuilt to match.
    if (r.Width() < width + 1 || r.Height() < height + 1)
    {
        SetWindowPos(nullptr, 0, 0, width + 1, height + 1, SWP_NOMOVE | SWP_NOZORDER);
        DeleteMemDC();
        CreateMemDC();
    }
}

std::string CUIButton::look() const
{
    std::string text;
    GetWindowTextA(text);
    // An enabled, latched button under the pointer with the caption OK gives "e-lh:OK". The flags
    // have fixed places, so two different states cannot give the same text.
    const char flags[] = {IsWindowEnabled() ? 'e' : 'd', (GetState() & BST_PUSHED) ? 'p' : '-',
                          m_press_state ? 'l' : '-', m_hover ? 'h' : '-', ':', '\0'};
    return flags + text;
}

bool CUIButton::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    m_composed_look = look();
    const bool pushed = (GetState() & BST_PUSHED) != 0;
    CZImage face = m_image;
    // Disabled beats pushed, pushed beats the latch, and the latch beats hover. A latched button
    // without a pressed image can still show the hot face.
    if (!IsWindowEnabled())
    {
        if (m_disabled)
            face = m_disabled;
    }
    else if (pushed)
    {
        if (m_pressed)
            face = m_pressed;
        else
        {
            // x and y also place the foreground and the caption below, so both move with the face.
            x += pushed_shift;
            y += pushed_shift;
        }
    }
    else if (m_press_state && m_pressed)
        face = m_pressed;
    else if (m_hover && m_hot)
        face = m_hot;

    if (face)
    {
        DrawImage(dc, x, y, face, false, false);
        if (m_foreground)
        {
            CRect client;
            GetClientRect(client);
            // A foreground 40 wide in a client area 100 wide starts at 30.
            const int fx = (client.Width() - static_cast<int>(m_foreground.Get_width())) / 2;
            const int fy = (client.Height() - static_cast<int>(m_foreground.Get_height())) / 2;
            DrawImage(dc, x + fx, y + fy, m_foreground, false, false);
        }
    }

    std::string text;
    GetWindowTextA(text);
    if (!text.empty())
    {
        CRect area = Get_content_rect();
        area.OffsetRect(x, y);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(m_text_colour);
        CFont* previous = m_font ? dc->SelectObject(CFont::FromHandle(m_font)) : nullptr;
        dc->DrawText(text, area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (previous)
            dc->SelectObject(previous);
    }
    return true;
}

void CUIButton::OnMouseMove(UINT flags, CPoint point)
{
    CButton::OnMouseMove(flags, point);
    // A leave request is good for one notice, so it is made on entry only, and OnMouseLeave clears
    // the flag for the next entry.
    if (!m_hover)
    {
        m_hover = true;
        Track_mouse_event();
        MakeInvalid(nullptr);
    }
}

void CUIButton::OnMouseLeave()
{
    m_hover = false;
    MakeInvalid(nullptr);
}

BOOL CUIButton::OnEraseBkgnd(CDC*) { return TRUE; }

HBRUSH CUIButton::CtlColor(CDC* dc, UINT) { return white_ctl_color(dc); }

// The face is always painted by the dialog's composition. The window layer repaints children
// with every repaint of their parent, so only a changed look asks for a new composition.
void CUIButton::DrawItem(LPDRAWITEMSTRUCT)
{
    // No handler above asks for a repaint on a push, a new caption or a change of enabled state;
    // this comparison catches them.
    if (look() != m_composed_look)
        MakeInvalid(nullptr);
}
