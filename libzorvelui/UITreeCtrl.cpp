/*
 * Draws a tree view line by line into its dialog's composition, while the platform keeps the
 * items, their text, selection and expansion. Each item added through AddTreeItem has an entry in
 * m_items, keyed by its handle, with its images, and its depth is stored as the platform's item
 * data. Draw joins the two: it walks the platform's visible items and looks up each entry. Clicks
 * change selection and expansion here and then ask for a new composition; double clicks hand the
 * entry to the handler.
 */
#include "libzorvelui/UITreeCtrl.h"

#include "libzorvel/ui/image/ZImageManager.h"

namespace
{
CZImage image_named(const char* name)
{
    return name && *name ? CZImageManager::Instance().Allocate_image(name) : CZImage();
}

// Half of the room left around an image in a line, its sign kept (negative when the image is
// taller than the line).
int centring_offset(int line_height, unsigned image_height)
{
    // A line of 20 and an image of 16 give 5 / 2 = 2; an image of 24 gives -3 / 2 = -1, as the
    // division rounds towards zero.
    return (line_height - static_cast<int>(image_height) + 1) / 2;
}
}

CTreeItem::CTreeItem(CUITreeCtrl* tree, HTREEITEM item, const char* normal_icon, const char* expanded_icon, const char* background)
    : m_item(item), m_background(image_named(background)), m_normal_icon(image_named(normal_icon)),
      m_expanded_icon(image_named(expanded_icon)), m_tree(tree)
{
    // Just the background raises the item height; icons do not, and one taller than the line gets
    // a negative offset in Draw.
    if (m_background)
        TestItemHeight(m_background);
}

void CTreeItem::SetBackgroundImageResource(const char* name)
{
    m_background = image_named(name);
    if (m_background)
        TestItemHeight(m_background);
}

void CTreeItem::SetNormalIconResource(const char* name)
{
    m_normal_icon = image_named(name);
    if (!m_tree || !IsWindow(m_tree->m_hWnd))
        return;
    CRect line;
    // Fails for an item under a collapsed parent: there is no line to redraw, and the new icon is
    // already stored.
    if (!m_tree->GetItemRect(m_item, line, FALSE))
        return;
    // The line goes from the tree's coordinates through the screen's to those of the top-level
    // window, which is the one invalidated.
    m_tree->ClientToScreen(line);
    CWnd* top = m_tree->GetTopLevelParent();
    top->ScreenToClient(line);
    top->InvalidateRect(line, TRUE);
}

void CTreeItem::SetExpendedIconResource(const char* name) { m_expanded_icon = image_named(name); }

void CTreeItem::TestItemHeight(CZImage image)
{
    if (!m_tree || !IsWindow(m_tree->m_hWnd))
        return;
    const int wanted = static_cast<int>(image.Get_height()) + 2;
    // The height grows but does not shrink: at a height of 16, an image of 24 raises it to 26, and
    // a later one of 10 leaves it there.
    if (m_tree->GetItemHeight() < wanted)
    {
        m_tree->SetItemHeight(static_cast<short>(wanted));
        m_tree->MakeInvalid(nullptr);
    }
}

BEGIN_MESSAGE_MAP(CUITreeCtrl, CTreeCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONUP()
    ON_WM_SETFOCUS()
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CUITreeCtrl::CUITreeCtrl() = default;

CUITreeCtrl::~CUITreeCtrl() { m_items.clear(); }

void CUITreeCtrl::PreSubclassWindow() {}

CTreeItem* CUITreeCtrl::Find_item(HTREEITEM item)
{
    auto it = m_items.find(item);
    // The address stays good while other items come and go, because a std::map does not move its
    // elements.
    return it == m_items.end() ? nullptr : &it->second;
}

CTreeItem* CUITreeCtrl::AddTreeItem(const char* text, CTreeItem* parent, const char* normal_icon, const char* expanded_icon,
                                    const char* background)
{
    HTREEITEM parent_item = parent ? parent->GetHTREEITEM() : TVI_ROOT;
    // Top-level items get depth 1, their children 2, and so on. Draw takes the indentation from
    // this value, so item data must not be used for anything else.
    const DWORD_PTR depth = parent ? GetItemData(parent_item) : 0;
    HTREEITEM item = InsertItem(text, parent_item, TVI_LAST);
    if (!item)
        return nullptr;
    SetItemData(item, depth + 1);
    MakeInvalid(nullptr);
    // emplace would keep an existing entry for the same handle, so deleted items must have left
    // the map before their handles return.
    auto placed = m_items.emplace(item, CTreeItem(this, item, normal_icon, expanded_icon, background));
    return &placed.first->second;
}

void CUITreeCtrl::forget_subtree(HTREEITEM item)
{
    // Runs while the platform still has the items, since the walk needs their handles to find
    // children and siblings.
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
        forget_subtree(child);
    m_items.erase(item);
}

void CUITreeCtrl::DeleteTreeItem(CTreeItem* item)
{
    if (!item)
        return;
    // Copied first: forget_subtree destroys the entry that item points to, so item must not be
    // used after it.
    HTREEITEM handle = item->GetHTREEITEM();
    // The descendants' entries go too: a later item given one of their handles must not
    // find a stale entry.
    forget_subtree(handle);
    DeleteItem(handle);
    MakeInvalid(nullptr);
}

bool CUITreeCtrl::Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn)
{
    CUIControlBase::Draw(dc, x, y, clip, not_drawn);
    CRect client;
    GetClientRect(client);
    const int indent = static_cast<int>(GetIndent());
    dc->SetBkMode(TRANSPARENT);
    // Visible here means not hidden by a collapsed parent, so the walk would go on below the
    // window without the break.
    for (HTREEITEM item = GetFirstVisibleItem(); item; item = GetNextVisibleItem(item))
    {
        CRect line;
        if (!GetItemRect(item, line, FALSE))
            continue;
        if (line.top >= client.bottom)
            break;  // below the window: nothing of it shows
        // With an indent of 19, an item of depth 3 is shifted by 38. The whole line moves, so its
        // width stays and its right end may pass the window's edge.
        const int shift = indent * (static_cast<int>(GetItemData(item)) - 1);
        line.left = shift;
        line.right += shift;
        const int line_height = line.Height();

        const CTreeItem* entry = Find_item(item);
        const bool selected = (GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0;
        // A background image takes precedence: a selected item that has one shows no selection
        // colour. Otherwise the colour spans the window's width, not the indented line, and leaves
        // a pixel free above and below.
        if (entry && entry->GetBackgroundImage())
        {
            CZImage background = entry->GetBackgroundImage();
            background.Draw(dc->m_hDC, x + line.left, y + line.top + centring_offset(line_height, background.Get_height()), 0, 0);
        }
        else if (selected)
            dc->FillSolidRect(x, y + line.top + 1, client.Width(), line_height - 2, m_selected_colour);

        CRect text = line;
        const bool expanded = (GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
        // The expanded icon has no fallback: an expanded item without one is drawn with no icon,
        // and its text starts at the indentation.
        CZImage icon = entry ? (expanded ? entry->GetExpendedIcon() : entry->GetNormalIcon()) : CZImage();
        if (icon)
        {
            // The same offset serves as left margin and top margin. A 16 pixel square icon in a
            // line of 20 is set in by 2, and the text starts 16 + 2 + 2 = 20 pixels from the
            // line's left.
            const int m = centring_offset(line_height, icon.Get_height());
            icon.Draw(dc->m_hDC, x + line.left + m, y + line.top + m, 0, 0);
            text.left += static_cast<int>(icon.Get_width()) + m + 2;
        }
        text.OffsetRect(x, y);
        dc->DrawText(GetItemText(item), text, DT_VCENTER | DT_SINGLELINE);
    }
    return true;
}

void CUITreeCtrl::toggle(HTREEITEM item)
{
    // Keeps the platform from painting the change itself; the callers ask for the composition that
    // shows it.
    SetRedraw(FALSE);
    Expand(item, TVE_TOGGLE);
    SetRedraw(TRUE);
}

BOOL CUITreeCtrl::OnClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    // The notification brings no position, so the cursor's is read and converted for HitTest.
    CPoint cursor;
    GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    HTREEITEM selected = GetSelectedItem();
    HTREEITEM under = HitTest(cursor);
    // A click on the item already selected keeps the selection and just opens or closes it. FALSE
    // lets the parent handle the notification too, whereas TRUE ends it here.
    if (selected && selected == under)
    {
        if (ItemHasChildren(under))
        {
            toggle(under);
            MakeInvalid(nullptr);
        }
        return FALSE;
    }
    if (!selected && !under)
        return TRUE;
    if (selected)
    {
        // The old line is asked for separately because a click beside all items returns early
        // below, with the selection cleared.
        CRect old;
        SelectItem(nullptr);
        if (GetItemRect(selected, old, FALSE))
            MakeInvalid(&old);
    }
    if (!under)
        return TRUE;
    SelectItem(under);
    // The click that selects an item with children also toggles it.
    if (ItemHasChildren(under))
        toggle(under);
    MakeInvalid(nullptr);
    return TRUE;
}

void CUITreeCtrl::OnLButtonDblClk(UINT flags, CPoint point)
{
    // The platform handles the double click first, so the handler finds the tree in its final
    // state. Without a handler, or for an item that has no entry, nothing more happens.
    Default();
    HTREEITEM under = HitTest(point);
    CTreeItem* entry = under ? Find_item(under) : nullptr;
    if (entry && m_handler)
        m_handler->OnTreeItemDblClk(entry);
    (void)flags;
}

void CUITreeCtrl::OnLButtonUp(UINT, CPoint) { Default(); }

void CUITreeCtrl::OnPaint()
{
    // The composition draws the tree; its own repaint only ends here.
    CPaintDC dc(this);
}

// Focus changes are swallowed whole: the platform would draw its own focus look.
void CUITreeCtrl::OnSetFocus(CWnd*) {}

// TRUE reports the background as erased, so the platform does not fill it.
BOOL CUITreeCtrl::OnEraseBkgnd(CDC*) { return TRUE; }
