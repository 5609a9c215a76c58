// The class library's controls over the window classes of WinUser.h. Every read and write is
// a window message, so a control can be read from any thread (the UI thread answers).
#pragma once

#include <string>

#include "platform/ui/Wnd.h"

// Gives each kind of control a class whose methods pack their arguments into a window message and
// unpack the reply. The classes keep no copy of a control's state, so a read reflects what the
// window holds at that moment and needs an attached window. Operations needing several messages or
// a filled record are defined in the source file. Drawing runs the other way: a reflected
// WM_DRAWITEM enters through OnChildNotify and ends in the virtual DrawItem of the controls that
// have one.
typedef void* POSITION;

// A push button, check box or radio button, depending on its style. Derive from it and override
// DrawItem for an owner-drawn one, as CMFCColorButton does.
class CButton : public CWnd
{
public:
    using CWnd::Create;
    // Supplies the window class. The using line above is needed because a Create declared here
    // would otherwise hide the overloads of CWnd.
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_BUTTON, text, style, rect, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessageA(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessageA(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessageA(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessageA(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    // The low 16 bits hold the styles particular to buttons and the high ones the general window
    // styles: 0x5001000B gives 0x000B.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    // Sent as a message, so the control itself takes up the new style and can repaint; TRUE for
    // redraw asks for that.
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessageA(BM_SETSTYLE, style, redraw); }
    // Called through OnChildNotify for a reflected WM_DRAWITEM. The item record belongs to the
    // sender and is meant for use during the call.
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    // Takes WM_DRAWITEM and leaves other messages to CWnd. An override in a derived class should
    // pass on what it doesn't handle, or DrawItem is no longer reached.
    BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

// A label or picture. It can be owner-drawn in the same way as a button.
class CStatic : public CWnd
{
public:
    using CWnd::Create;
    // Labels that are never looked up can share the default id 0xFFFF; give one its own id if the
    // parent has to find it.
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
    }
    // Returns the bitmap shown before. This wrapper frees neither handle, so the caller must keep
    // track of both.
    HBITMAP SetBitmap(HBITMAP bitmap) { return reinterpret_cast<HBITMAP>(SendMessageA(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap))); }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessageA(STM_GETIMAGE, IMAGE_BITMAP)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

// A text field. Text as a whole is read and written through CWnd; the methods here deal with
// selection, limits and layout.
class CEdit : public CWnd
{
public:
    using CWnd::Create;
    // There is no text parameter: the field starts out empty.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_EDIT, "", style, rect, parent, id); }
    void SetSel(int start, int end, BOOL no_scroll = FALSE);
    // Puts the text in place of the selection, or at the caret when nothing is selected. By
    // default the change can't be undone by the user.
    void ReplaceSel(LPCSTR text, BOOL can_undo = FALSE) { SendMessageA(EM_REPLACESEL, can_undo, reinterpret_cast<LPARAM>(text)); }
    BOOL SetReadOnly(BOOL read_only = TRUE) { return static_cast<BOOL>(SendMessageA(EM_SETREADONLY, read_only)); }
    void LimitText(int max = 0) { SendMessageA(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
    int GetLineCount() const { return static_cast<int>(SendMessageA(EM_GETLINECOUNT)); }
    void GetRect(LPRECT rect) const { SendMessageA(EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
    void SetRect(LPCRECT rect) { SendMessageA(EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
};

// A drop-down list whose messages are answered by the combo widget's Class_proc. Items are
// numbered from 0, and a negative result means that a call failed or found nothing.
class CComboBox : public CWnd
{
public:
    // Returns the index the item received. In a sorted box that needn't be the last one, so use
    // this result when attaching data with SetItemData.
    int AddString(LPCSTR text) { return static_cast<int>(SendMessageA(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    // An index below 0 or beyond the end appends the item. The given place is used even in a
    // sorted box.
    int InsertString(int index, LPCSTR text) { return static_cast<int>(SendMessageA(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text))); }
    // Returns the number of items left, or a negative value for a bad index. Later items move down
    // by one.
    int DeleteString(UINT index) { return static_cast<int>(SendMessageA(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessageA(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessageA(CB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessageA(CB_GETCURSEL)); }
    // Passing -1 clears the selection and also returns -1, so that reply isn't an error in this
    // case.
    int SetCurSel(int index) { return static_cast<int>(SendMessageA(CB_SETCURSEL, static_cast<WPARAM>(index))); }
    std::string GetLBText(int index) const;
    // A bad index yields -1 converted to an unsigned value, with all bits set, while an item
    // without data yields 0.
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessageA(CB_GETITEMDATA, static_cast<WPARAM>(index))); }
    int SetItemData(int index, DWORD_PTR data) { return static_cast<int>(SendMessageA(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data))); }
    // Compares whole texts without regard to case. The search begins after start and wraps round,
    // so -1 covers the list from the top.
    int FindStringExact(int start, LPCSTR text) const { return static_cast<int>(SendMessageA(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text))); }
    // Matches the beginning of an item rather than all of it, and selects the first hit: "re"
    // finds "Red". Without a hit the selection stays as it was.
    int SelectString(int start, LPCSTR text) { return static_cast<int>(SendMessageA(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text))); }
};

// A list box, with the same numbering and error values as the combo box, plus scrolling, item
// geometry and owner drawing.
class CListBox : public CWnd
{
public:
    int AddString(LPCSTR text) { return static_cast<int>(SendMessageA(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCSTR text) { return static_cast<int>(SendMessageA(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text))); }
    int DeleteString(UINT index) { return static_cast<int>(SendMessageA(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessageA(LB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(SendMessageA(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessageA(LB_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessageA(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    // Returns an empty string for a bad index as well as for an empty item; check the index
    // against GetCount where the difference matters.
    std::string GetText(int index) const;
    int GetTopIndex() const { return static_cast<int>(SendMessageA(LB_GETTOPINDEX)); }
    int GetItemRect(int index, LPRECT rect) const { return static_cast<int>(SendMessageA(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect))); }
    // The height is packed into 16 bits, so values above 65535 lose their upper part.
    int SetItemHeight(int index, UINT height) { return static_cast<int>(SendMessageA(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), MAKELPARAM(height, 0))); }
    int GetItemHeight(int index) const { return static_cast<int>(SendMessageA(LB_GETITEMHEIGHT, static_cast<WPARAM>(index))); }
    // Sets outside to tell whether the point missed the items. Look at it before using the
    // returned index, which is a number in either case.
    UINT ItemFromPoint(CPoint point, BOOL& outside) const;
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(SendMessageA(LB_GETITEMDATA, static_cast<WPARAM>(index))); }
    int SetItemData(int index, DWORD_PTR data) { return static_cast<int>(SendMessageA(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data))); }
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

// A slider. Position and limits are plain integers passed in full, without the 16-bit packing
// found in the spin button's and progress bar's short forms.
class CSliderCtrl : public CWnd
{
public:
    int GetPos() const { return static_cast<int>(SendMessageA(TBM_GETPOS)); }
    void SetPos(int pos) { SendMessageA(TBM_SETPOS, TRUE, pos); }
    // Sends two messages. The first goes without a redraw, so the control isn't asked to paint
    // with a new minimum and an old maximum; the second passes on the caller's wish.
    void SetRange(int min, int max, BOOL redraw = FALSE) { SendMessageA(TBM_SETRANGEMIN, FALSE, min); SendMessageA(TBM_SETRANGEMAX, redraw, max); }
    void SetRangeMin(int min, BOOL redraw = FALSE) { SendMessageA(TBM_SETRANGEMIN, redraw, min); }
    void SetRangeMax(int max, BOOL redraw = FALSE) { SendMessageA(TBM_SETRANGEMAX, redraw, max); }
    int GetRangeMin() const { return static_cast<int>(SendMessageA(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessageA(TBM_GETRANGEMAX)); }
    // The limits are fetched one after the other, so a change made by another thread in between
    // can give a mixed pair.
    void GetRange(int& min, int& max) const { min = GetRangeMin(); max = GetRangeMax(); }
    int SetPageSize(int size) { return static_cast<int>(SendMessageA(TBM_SETPAGESIZE, 0, size)); }
    int SetLineSize(int size) { return static_cast<int>(SendMessageA(TBM_SETLINESIZE, 0, size)); }
    void SetTicFreq(int frequency) { SendMessageA(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
    void GetThumbRect(LPRECT rect) const { SendMessageA(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(rect)); }
    void SetThumbLength(int length) { SendMessageA(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(length)); }
    int GetThumbLength() const { return static_cast<int>(SendMessageA(TBM_GETTHUMBLENGTH)); }
};

// Up and down arrows, usually tied to a buddy window that shows the number. There are 16-bit and
// 32-bit forms of the calls; use the 32-bit ones for values outside -32768 to 32767.
class CSpinButtonCtrl : public CWnd
{
public:
    // The 16-bit position (the error flag of the message is dropped).
    int GetPos() const { return static_cast<short>(LOWORD(SendMessageA(UDM_GETPOS))); }
    // The reply carries the former position in its low word. The cast to short restores the sign:
    // 0xFFFB becomes -5.
    int SetPos(int pos) { return static_cast<short>(LOWORD(SendMessageA(UDM_SETPOS, 0, MAKELPARAM(pos, 0)))); }
    int GetPos32(BOOL* error = nullptr) const { return static_cast<int>(SendMessageA(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error))); }
    int SetPos32(int pos) { return static_cast<int>(SendMessageA(UDM_SETPOS32, 0, pos)); }
    // The upper limit goes into the low word and the lower one into the high word: 0 to 100 is
    // sent as 0x00000064. The progress bar packs its limits the other way round.
    void SetRange(short lower, short upper) { SendMessageA(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
    void SetRange32(int lower, int upper) { SendMessageA(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    // Returns both limits still packed as SetRange sends them. The overload below gives them as
    // separate full integers.
    DWORD GetRange() const { return static_cast<DWORD>(SendMessageA(UDM_GETRANGE)); }
    // Both message parameters carry addresses of the caller's variables, which the control fills
    // in directly.
    void GetRange(int& lower, int& upper) const { SendMessageA(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper)); }
    // A null buddy is sent as a null handle, which detaches the present one. The reply is the
    // former buddy's handle, turned into an object by FromHandle.
    CWnd* SetBuddy(CWnd* buddy) { return FromHandle(reinterpret_cast<HWND>(SendMessageA(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr)))); }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessageA(UDM_GETBUDDY))); }
};

// A progress bar. The calls that move the bar return its position before the move, not the new
// one.
class CProgressCtrl : public CWnd
{
public:
    // Here the lower limit sits in the low word: 0 to 100 is sent as 0x00640000. Use SetRange32
    // for limits that don't fit 16 bits.
    void SetRange(short lower, short upper) { SendMessageA(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessageA(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const
    {
        // Zeroed first, so both limits read as 0 if the message isn't answered.
        PBRANGE range{};
        SendMessageA(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessageA(PBM_GETPOS)); }
    int SetPos(int pos) { return static_cast<int>(SendMessageA(PBM_SETPOS, static_cast<WPARAM>(pos))); }
    int OffsetPos(int delta) { return static_cast<int>(SendMessageA(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int SetStep(int step) { return static_cast<int>(SendMessageA(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    // Moves on by the amount last given to SetStep; OffsetPos moves by an amount of its own.
    int StepIt() { return static_cast<int>(SendMessageA(PBM_STEPIT)); }
};

// Just carries a handle to CListCtrl::SetImageList. It has no destructor that frees the handle, so
// copying or dropping the object is harmless to the list.
class CImageList
{
public:
    void* m_hImageList = nullptr;  // not owned: the image list's handle, kept by its creator
};

// The row of column titles, on its own or as part of a list control, where
// CListCtrl::GetHeaderCtrl returns it.
class CHeaderCtrl : public CWnd
{
public:
    int GetItemCount() const { return static_cast<int>(SendMessageA(HDM_GETITEMCOUNT)); }
    // The caller sets the mask in the record to say which fields it wants, and provides the buffer
    // if it asks for text.
    BOOL GetItem(int index, HDITEMA* item) const { return static_cast<BOOL>(SendMessageA(HDM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(int index, HDITEMA* item) { return static_cast<BOOL>(SendMessageA(HDM_SETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item))); }
    int InsertItem(int index, HDITEMA* item) { return static_cast<int>(SendMessageA(HDM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item))); }
    BOOL GetItemRect(int index, LPRECT rect) const { return static_cast<BOOL>(SendMessageA(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect))); }
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

// A list with columns. Rows and columns are numbered from 0, column 0 being the item itself and
// higher ones its sub-items.
class CListCtrl : public CWnd
{
public:
    // A width or sub_item of -1 means not given, and the field is then left out of the request.
    int InsertColumn(int index, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int sub_item = -1);
    int InsertItem(int index, LPCSTR text);
    // The row comes from the record's iItem, and its mask must name each field that is filled in.
    // The other overload fills such a record with just a text.
    int InsertItem(const LVITEMA* item) { return static_cast<int>(SendMessageA(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItemText(int index, int sub_item, LPCSTR text);
    std::string GetItemText(int index, int sub_item) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessageA(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessageA(LVM_DELETEALLITEMS)); }
    int GetItemCount() const { return static_cast<int>(SendMessageA(LVM_GETITEMCOUNT)); }
    // Searches after start, which is itself left out, so -1 begins at row 0. A negative result
    // ends the search; the selection loop is built on this.
    int GetNextItem(int start, int flags) const { return static_cast<int>(SendMessageA(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags)); }
    // Starts a loop over the selected rows, to be continued with GetNextSelectedItem until the
    // position is null.
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const { return static_cast<UINT>(SendMessageA(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask)); }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessageA(LVM_GETSELECTEDCOUNT)); }
    // The zero in the first parameter means that no mask applies, so the whole set of extended
    // styles is replaced. To add one style, combine it with GetExtendedStyle first.
    DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessageA(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style))); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessageA(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    CHeaderCtrl* GetHeaderCtrl() const;
    BOOL SetBkColor(COLORREF colour) { return static_cast<BOOL>(SendMessageA(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour))); }
    // A null list removes the images. The result is null on each call, so a caller that needs the
    // former list must remember it.
    CImageList* SetImageList(CImageList* list, int kind) { SendMessageA(LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)); return nullptr; }
    BOOL EnsureVisible(int index, BOOL partial_ok) { return static_cast<BOOL>(SendMessageA(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partial_ok)); }
    // The width is packed into the low 16 bits of the parameter.
    BOOL SetColumnWidth(int column, int width) { return static_cast<BOOL>(SendMessageA(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0))); }
    int GetColumnWidth(int column) const { return static_cast<int>(SendMessageA(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column))); }
};
// Values for the kind argument of SetImageList.
constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1;

// A tree whose items are named by handles rather than numbers. A null handle stands for no item,
// and a handle must not be used after its item has been deleted.
class CTreeCtrl : public CWnd
{
public:
    // By default the item becomes the last one at the top level. Keep the returned handle to add
    // children below it.
    HTREEITEM InsertItem(LPCSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const TVINSERTSTRUCTA* insert) { return reinterpret_cast<HTREEITEM>(SendMessageA(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert))); }
    BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessageA(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Deleting the root marker removes each item in the tree, which saves walking through it.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessageA(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item))); }
    // With text_only the rectangle covers the label instead of the full row. Don't use it when the
    // result is FALSE: it may still hold the item handle that was written there for the query.
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL text_only) const;
    // The navigation methods below are this call with a fixed relation. To visit all children,
    // start with GetChildItem and follow GetNextSiblingItem until it returns null.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const { return reinterpret_cast<HTREEITEM>(SendMessageA(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item))); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    // Like the root and the selected item, this is a property of the whole tree, so no starting
    // item is given.
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    BOOL SelectItem(HTREEITEM item) { return static_cast<BOOL>(SendMessageA(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))); }
    std::string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    UINT GetItemState(HTREEITEM item, UINT mask) const { return static_cast<UINT>(SendMessageA(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask)); }
    // Looks for a real child, so an item whose children are to be added later counts as having
    // none.
    BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
    HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
    short SetItemHeight(short height) { return static_cast<short>(SendMessageA(TVM_SETITEMHEIGHT, static_cast<WPARAM>(height))); }
    short GetItemHeight() const { return static_cast<short>(SendMessageA(TVM_GETITEMHEIGHT)); }
    UINT GetIndent() const { return static_cast<UINT>(SendMessageA(TVM_GETINDENT)); }
    void SetIndent(UINT indent) { SendMessageA(TVM_SETINDENT, indent); }
    UINT GetCount() const { return static_cast<UINT>(SendMessageA(TVM_GETCOUNT)); }
};

// A row of tabs. It handles the tabs alone; showing the page that belongs to a tab is up to the
// window that owns it.
class CTabCtrl : public CWnd
{
public:
    LONG InsertItem(int index, LPCSTR text);
    int GetItemCount() const { return static_cast<int>(SendMessageA(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessageA(TCM_GETCURSEL)); }
    // Returns the index of the tab selected before, not the new one.
    int SetCurSel(int index) { return static_cast<int>(SendMessageA(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    BOOL GetItemRect(int index, LPRECT rect) const { return static_cast<BOOL>(SendMessageA(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessageA(TCM_DELETEALLITEMS)); }
    // Returns the former size, unpacked from one reply: 0x00140050 is 80 wide and 20 high. Width
    // and height each have 16 bits.
    CSize SetItemSize(CSize size) { LRESULT old = SendMessageA(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy)); return CSize(LOWORD(old), HIWORD(old)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT item);
    BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};
