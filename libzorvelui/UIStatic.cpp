/*
 * Draws a text label over its skin image in the dialog's composition. SetText stores the text in
 * the window, enlarges the window if the text needs it and asks for a composition; Draw reads text
 * and alignment back from the window. Font and colour are kept here and take effect at the next
 * Draw.
 */
#include "libzorvelui/UIStatic.h"

#include <algorithm>
#include <string>


BEGIN_MESSAGE_MAP(CUIStatic, CStatic)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR_REFLECT()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CUIStatic::CUIStatic() = default;

CUIStatic::~CUIStatic()
{
    if (m_font)
        DeleteObject(m_font);
}

void CUIStatic::Set_font(void* font)
{
    // Setting the same handle again must not delete it, as it is about to be stored.
    if (m_font && m_font != font)
        DeleteObject(m_font);
    m_font = static_cast<HFONT>(font);
}

void CUIStatic::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
}

void CUIStatic::SetText(const char* text)
{
    if (!window())
        return;
    SetWindowTextA(text);
    CDC* dc = GetDC();
    CSize extent = dc->GetTextExtent(text ? text : "", text ? static_cast<int>(std::char_traits<char>::length(text)) : 0);
    ReleaseDC(dc);
    CRect r;
    GetWindowRect(r);
    // A window 99 wide counts as 100: text 100 wide changes nothing, text 120 wide makes the
    // window 119. Width and height are tested together, but each keeps its size unless its own
    // extent is larger.
    const int w1 = r.Width() + 1, h1 = r.Height() + 1;
    if (w1 < extent.cx || h1 < extent.cy)
    {
        SetWindowPos(nullptr, 0, 0, std::max<int>(w1, extent.cx) - 1, std::max<int>(h1, extent.cy) - 1,
                     SWP_NOMOVE | SWP_NOZORDER);
        // The memory context was made for the old size.
        DeleteMemDC();
        CreateMemDC();
    }
    MakeInvalid(nullptr);
}

bool CUIStatic::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    DrawImage(dc, x, y, CZImage(), false, false);
    // The old font is put back after drawing, because the context is the caller's and m_font may
    // be deleted later.
    CFont* previous = m_font ? dc->SelectObject(CFont::FromHandle(m_font)) : nullptr;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_text_colour);
    CRect area;
    GetClientRect(area);
    area.OffsetRect(x, y);
    // The alignment is a number within the masked bits, not a set of flags, hence the comparison
    // by equality. Types other than centre and right are drawn left-aligned.
    const DWORD style = GetStyle() & SS_TYPEMASK;
    UINT format = DT_LEFT | DT_WORDBREAK;
    if (style == SS_CENTER)
        format = DT_CENTER | DT_WORDBREAK;
    else if (style == SS_RIGHT)
        format = DT_RIGHT | DT_WORDBREAK;
    std::string text;
    GetWindowTextA(text);
    dc->DrawText(text, area, format);
    if (previous)
        dc->SelectObject(previous);
    return true;
}

// The composition draws the static; its own paint only ends the request.
void CUIStatic::OnPaint() { CPaintDC dc(this); }

BOOL CUIStatic::OnEraseBkgnd(CDC*) { return TRUE; }

HBRUSH CUIStatic::CtlColor(CDC* dc, UINT) { return white_ctl_color(dc); }

void CUIStatic::DrawItem(LPDRAWITEMSTRUCT) {}
