/*
 * Prints a list view, header included, into the picture its dialog composes. PreSubclassWindow
 * puts m_header in place of the platform's header; from then on each column inserted is marked
 * owner-drawn, which brings its painting to DrawItem. Messages that add or remove rows ask for a
 * new composition, which reaches the list again through Draw.
 */
#include "libzorvelui/UIListCtrl.h"

#include <cstring>

namespace
{
constexpr COLORREF header_colour = RGB(227, 239, 255);
constexpr int header_text_margin = 5;
constexpr int header_text_max = 256;
// PRF_CHILDREN brings the header along, since it is a child window of the list.
constexpr UINT print_flags = PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN | PRF_OWNED;
}

BEGIN_MESSAGE_MAP(CUIHeaderCtrl, CHeaderCtrl)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CUIHeaderCtrl::PreSubclassWindow()
{
    CHeaderCtrl::PreSubclassWindow();
    ModifyStyle(HDS_BUTTONS, 0);
}

BOOL CUIHeaderCtrl::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    if ((message == HDM_INSERTITEMA || message == HDM_INSERTITEMW) && lparam)
    {
        // The narrow and wide items share their layout up to the format.
        auto* item = reinterpret_cast<HDITEMA*>(lparam);
        // Changed in the caller's own structure, before the platform reads it in the base call.
        item->fmt |= HDF_OWNERDRAW;
    }
    return CHeaderCtrl::OnWndMsg(message, wparam, lparam, result);
}

BOOL CUIHeaderCtrl::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(client);
    dc->FillSolidRect(client, header_colour);
    return TRUE;
}

void CUIHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT item)
{
    char text[header_text_max] = {};
    HDITEMA column{};
    column.mask = HDI_TEXT;
    column.pszText = text;
    column.cchTextMax = header_text_max;
    GetItem(static_cast<int>(item->itemID), &column);
    // Keeps strnlen and DrawText inside the buffer; a title is cut after 255 bytes.
    text[header_text_max - 1] = '\0';

    CDC* dc = CDC::FromHandle(item->hDC);
    CRect r(item->rcItem);
    CBrush brush(header_colour);
    CBrush* replaced = dc->SelectObject(&brush);
    dc->Rectangle(r);
    // The brush must leave the device context before it is deleted, since GDI does not delete a
    // selected object.
    dc->SelectObject(replaced);
    brush.DeleteObject();
    r.left += header_text_margin;
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(text, static_cast<int>(strnlen(text, header_text_max)), r, DT_VCENTER | DT_SINGLELINE);
}

BEGIN_MESSAGE_MAP(CUIListCtrl, CListCtrl)
END_MESSAGE_MAP()

CUIListCtrl::CUIListCtrl() = default;
CUIListCtrl::~CUIListCtrl() = default;

void CUIListCtrl::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    CHeaderCtrl* header = GetHeaderCtrl();
    // An already attached m_header is left alone, as one object can hold just one window.
    if (header && header->m_hWnd && !m_header.m_hWnd)
        m_header.SubclassWindow(header->m_hWnd);
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
}

BOOL CUIListCtrl::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    switch (message)
    {
    case LVM_INSERTITEMA:
    case LVM_INSERTITEMW:
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS: MakeInvalid(nullptr); break;
    default: break;
    }
    return CListCtrl::OnWndMsg(message, wparam, lparam, result);
}

bool CUIListCtrl::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    PrintToDC(this, dc, x, y, print_flags);
    return true;
}
