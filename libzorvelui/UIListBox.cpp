/*
 * Draws the list box's items into the dialog's composed picture. Draw walks down from the top
 * visible item and passes each rectangle to the three-argument DrawItem, which sets the selection
 * colours around the text of the chosen item. The selection lives in m_cur_sel, not in the native
 * list box; SetCurSel and a click change it and request a repaint through MakeInvalid.
 */
#include "libzorvelui/UIListBox.h"

namespace
{
constexpr COLORREF selection_background = RGB(100, 100, 200), selection_text = RGB(255, 255, 255);
constexpr COLORREF wash_colour = RGB(200, 200, 255);
constexpr BYTE wash_opacity = 130;
}

BEGIN_MESSAGE_MAP(CUIListBox, CListBox)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_PAINT()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

CUIListBox::CUIListBox() = default;
CUIListBox::~CUIListBox() = default;

void CUIListBox::PreSubclassWindow()
{
    CListBox::PreSubclassWindow();
    ModifyStyle(0, LBS_NOREDRAW | LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
}

int CUIListBox::SetCurSel(int index)
{
    // A negative index passes this check and clears the selection, because no item's index equals
    // it.
    if (index >= GetCount())
        return -1;
    m_cur_sel = index;
    MakeInvalid(nullptr);
    return 0;
}

int CUIListBox::InsertString(int index, const char* text)
{
    int at = CListBox::InsertString(index, text);
    if (m_item_height && at >= 0)
        CListBox::SetItemHeight(at, static_cast<WORD>(m_item_height));
    MakeInvalid(nullptr);
    return at;
}

// Index -1 appends at the end, and going through InsertString also applies the item height and the
// repaint.
int CUIListBox::AddString(const char* text) { return InsertString(-1, text); }

void CUIListBox::DrawItem(LPDRAWITEMSTRUCT) {}

void CUIListBox::DrawItem(CDC* dc, CRect* rect, int index)
{
    std::string text = GetText(index);
    const bool selected = index == m_cur_sel;
    if (selected)
        BeginDrawSelectedItemBackground(dc, rect, index);
    dc->DrawText(text, rect, DT_VCENTER | DT_SINGLELINE);
    if (selected)
        EndDrawSelectedItemBackground(dc);
}

// One text colour is saved, so calls must be paired with EndDrawSelectedItemBackground and not
// nested.
void CUIListBox::BeginDrawSelectedItemBackground(CDC* dc, CRect* rect, int)
{
    dc->FillSolidRect(rect, selection_background);
    m_saved_text_colour = dc->SetTextColor(selection_text);
}

void CUIListBox::EndDrawSelectedItemBackground(CDC* dc) { dc->SetTextColor(m_saved_text_colour); }

void CUIListBox::DrawTransparentBackground(CDC* dc, CRect* rect)
{
    const int width = rect->right - rect->left + 1, height = rect->bottom - rect->top + 1;
    if (width <= 0 || height <= 0)
        return;
    CDC wash;
    wash.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, width, height);
    CBitmap* replaced = wash.SelectObject(&bitmap);
    wash.FillSolidRect(0, 0, width, height, wash_colour);
    // The opacity of 130 out of 255 lets about half of the background through: over black, the
    // wash's red of 200 becomes about 200 * 130 / 255 = 102.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, wash_opacity, 0};
    dc->AlphaBlend(rect->left, rect->top, width, height, &wash, 0, 0, width, height, blend);
    wash.SelectObject(replaced);
}

bool CUIListBox::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    CRect client;
    GetClientRect(client);
    const int count = GetCount();
    dc->SetBkMode(TRANSPARENT);
    for (int i = GetTopIndex(); i >= 0 && i < count; ++i)
    {
        CRect item;
        // An item that starts inside the client area is still drawn when its lower part is cut
        // off.
        if (GetItemRect(i, item) == LB_ERR || item.top >= client.bottom)
            break;
        item.OffsetRect(x, y);
        DrawItem(dc, &item, i);
    }
    // The border and scroll bars are printed last, so they lie over any item that reaches into
    // them.
    PrintToDC(this, dc, x, y, PRF_NONCLIENT);
    return true;
}

BOOL CUIListBox::OnEraseBkgnd(CDC*) { return TRUE; }

void CUIListBox::OnLButtonDown(UINT, CPoint point)
{
    BOOL outside = TRUE;
    const int index = static_cast<int>(ItemFromPoint(point, outside));
    if (!outside && index != m_cur_sel && index < GetCount())
    {
        m_cur_sel = index;
        MakeInvalid(nullptr);
    }
}

void CUIListBox::OnLButtonUp(UINT, CPoint) {}

void CUIListBox::OnVScroll(UINT, UINT, CScrollBar*)
{
    // The native scrolling runs first, so GetTopIndex already gives the new position when the list
    // is composed again.
    Default();
    MakeInvalid(nullptr);
}

// Constructing CPaintDC validates the update region; without that, Windows would keep sending
// WM_PAINT.
void CUIListBox::OnPaint()
{
    // The composition draws the list box; its own repaint only ends here.
    CPaintDC dc(this);
}
