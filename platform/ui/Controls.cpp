// The control classes' operations that are more than one message.
#include <cstring>

#include "platform/ui/Controls.h"

namespace
{
// A reflected WM_DRAWITEM goes to the owner-drawn control's DrawItem; anything else to CWnd.
template <class TControl>
BOOL owner_draw_notify(TControl* control, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    // The call names CWnd explicitly to bypass virtual dispatch. A plain OnChildNotify call would
    // reach the control's own override, which leads straight back here without end.
    if (message != WM_DRAWITEM)
        return control->CWnd::OnChildNotify(message, wparam, lparam, result);
    // DrawItem is virtual, so a derived class's painting runs here, as with CMFCColorButton.
    control->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
    // The caller may pass no place for a result; the return value alone then says that the message
    // was handled.
    if (result)
        *result = TRUE;
    return TRUE;
}
}  // namespace

// Draws nothing. A class that gives its button the owner-draw style has to override this to make
// it visible.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CButton::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    // The five owner-drawn controls forward in this same way; the template needs nothing from them
    // but CWnd as a base and a DrawItem.
    return owner_draw_notify(this, message, wparam, lparam, result);
}

// Left empty so that a plain label needs no override; the same holds for the list box, header and
// tab versions below.
void CStatic::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CStatic::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    return owner_draw_notify(this, message, wparam, lparam, result);
}

void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CListBox::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    return owner_draw_notify(this, message, wparam, lparam, result);
}

void CHeaderCtrl::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CHeaderCtrl::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    return owner_draw_notify(this, message, wparam, lparam, result);
}

void CTabCtrl::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CTabCtrl::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result)
{
    return owner_draw_notify(this, message, wparam, lparam, result);
}

// The selection is set first, so the scroll that follows brings the new caret position into view.
void CEdit::SetSel(int start, int end, BOOL no_scroll)
{
    SendMessageA(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!no_scroll)
        SendMessageA(EM_SCROLLCARET);
}

// Asks for the length, then for the text. "Red" reports 3, so 4 bytes are reserved to leave room
// for the terminating zero, and the string is cut back to 3. A bad index gives a negative length
// and an empty string, which looks the same as an item without text.
std::string CComboBox::GetLBText(int index) const
{
    LRESULT length = SendMessageA(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length < 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Works in two messages as CComboBox::GetLBText does, with the same extra byte for the terminator
// and the same empty result for a failed length query.
std::string CListBox::GetText(int index) const
{
    LRESULT length = SendMessageA(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length < 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// The reply packs two answers: 0x00010004 means item 4, with the point outside. Index and
// coordinates each travel in 16 bits.
UINT CListBox::ItemFromPoint(CPoint point, BOOL& outside) const
{
    LRESULT r = SendMessageA(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
    outside = HIWORD(r) != 0;
    return LOWORD(r);
}

int CListCtrl::InsertColumn(int index, LPCSTR heading, int format, int width, int sub_item)
{
    LVCOLUMNA column{};
    // Width and sub-item are marked valid when they aren't negative. With the defaults of -1 just
    // text and format are set, and the -1 stored in the fields below carries no meaning.
    column.mask = LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0) | (sub_item >= 0 ? LVCF_SUBITEM : 0);
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<LPSTR>(heading);
    column.iSubItem = sub_item;
    return static_cast<int>(SendMessageA(LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int index, LPCSTR text)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    // The record also serves for reading text, so its pointer isn't const and the cast is needed.
    item.pszText = const_cast<LPSTR>(text);
    return InsertItem(&item);
}

// The row travels in the message's first parameter and the record carries the column and text. No
// mask is set, since this message concerns the text alone.
BOOL CListCtrl::SetItemText(int index, int sub_item, LPCSTR text)
{
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(SendMessageA(LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

// Reads through a buffer of 4096 bytes, whose size is passed along as the limit for the reply. The
// string is then cut to the reported length, and a negative reply becomes an empty string.
std::string CListCtrl::GetItemText(int index, int sub_item) const
{
    std::string text(4096, '\0');
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    LRESULT length = SendMessageA(LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    return text;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data)
{
    LVITEMA item{};
    // The mask limits the change to the data value; the zeroed text and state fields are not meant
    // to be applied.
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessageA(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// The record starts zeroed, so a query that fills in nothing returns 0. A caller can't tell that
// from a stored 0.
DWORD_PTR CListCtrl::GetItemData(int index) const
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    SendMessageA(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return static_cast<DWORD_PTR>(item.lParam);
}

// Holds the row number plus one, so that row 0 differs from null, which means that nothing is
// selected.
POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    int first = GetNextItem(-1, LVNI_SELECTED);
    return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(first + 1));
}

// Returns the row in the position and looks up the following selected one. With rows 2 and 5
// selected, position 3 returns 2 and becomes 6; position 6 returns 5 and becomes null. Call it
// while the position isn't null. Deleting rows inside such a loop shifts the numbers that the
// position relies on.
int CListCtrl::GetNextSelectedItem(POSITION& position) const
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(position)) - 1;
    int next = GetNextItem(index, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(next + 1));
    return index;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask)
{
    LVITEMA item{};
    item.state = state;
    // The mask names the bits to change; the others keep their value.
    item.stateMask = mask;
    return static_cast<BOOL>(SendMessageA(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    // Stand-in object kept with the header window when nothing is attached to it (made a
    // header by FromHandle); an attached object is the list's own header control.
    return static_cast<CHeaderCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessageA(LVM_GETHEADER))));
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<LPSTR>(text);
    return InsertItem(&insert);
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL text_only) const
{
    if (!rect)
        return FALSE;
    // This message takes the item's handle in the first bytes of the rectangle that will receive
    // the answer. It is copied bytewise because a rectangle needn't be aligned for a pointer.
    std::memcpy(rect, &item, sizeof item);
    return static_cast<BOOL>(SendMessageA(TVM_GETITEMRECT, static_cast<WPARAM>(text_only), reinterpret_cast<LPARAM>(rect)));
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    std::string text(4096, '\0');
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text.data();
    tv.cchTextMax = static_cast<int>(text.size());
    if (!SendMessageA(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv)))
        return std::string();
    // The reply here is success or failure, not a length as with the list control, so the end is
    // found from the terminating zero.
    text.resize(std::strlen(text.c_str()));
    return text;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text)
{
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = const_cast<LPSTR>(text);
    return static_cast<BOOL>(SendMessageA(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
}

// As in the list control, a zeroed record makes an unanswered query read as 0.
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEMA tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    SendMessageA(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return static_cast<DWORD_PTR>(tv.lParam);
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    TVITEMA tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    tv.lParam = static_cast<LPARAM>(data);
    return static_cast<BOOL>(SendMessageA(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv)));
}

// The result is null when the message reports no item. The flags, which tell where the point fell,
// are copied out just for callers that ask.
HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    TVHITTESTINFO hit{};
    hit.pt = point;
    SendMessageA(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (flags)
        *flags = hit.flags;
    return hit.hItem;
}

// Returns the message's reply, the new tab's index; the tab gets a text and nothing else.
LONG CTabCtrl::InsertItem(int index, LPCSTR text)
{
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPSTR>(text);
    return static_cast<LONG>(SendMessageA(TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}
