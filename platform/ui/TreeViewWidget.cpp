// Tree views.
#include "platform/ui/WindowClasses.h"

#include <QTreeWidget>
#include <algorithm>
#include <cstring>

namespace
{
// A handle is the item's own address, with no table between, so it is good for as long as the item
// exists.
HTREEITEM handle_of(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }
QTreeWidgetItem* item_of(HTREEITEM handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }

// A one-column tree driven by messages. Each item keeps the caller's lParam under Qt::UserRole in
// column 0, and handles received from callers are generally checked with known() before the item
// is used. Selection changes are reported from Qt's signal, clicks from the mouse messages.
class CTreeViewWidget : public TItemViewWidget<QTreeWidget>
{
public:
    explicit CTreeViewWidget(QWidget* parent) : TItemViewWidget<QTreeWidget>(parent)
    {
        setHeaderHidden(true);
        setColumnCount(1);
        setIndentation(19);
        setUniformRowHeights(true);
        // Either item can be null, for instance before on the first selection, and then its handle
        // and lParam are 0. The signal also fires when TVM_SELECTITEM changes the current item, so
        // the parent is told of that too.
        connect(this, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
            NMTREEVIEWA change{};
            change.hdr.code = TVN_SELCHANGED;
            change.itemOld.hItem = handle_of(before);
            change.itemNew.hItem = handle_of(now);
            change.itemOld.lParam = before ? static_cast<LPARAM>(before->data(0, Qt::UserRole).toLongLong()) : 0;
            change.itemNew.lParam = now ? static_cast<LPARAM>(now->data(0, Qt::UserRole).toLongLong()) : 0;
            Ui_notify(Hwnd(), &change.hdr);
        });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // Turns away null and items that belong to another tree. The item is read to find its tree, so
    // the handle must refer to one that still exists.
    bool known(QTreeWidgetItem* item) const { return item && item->treeWidget() == this; }
    // Counts all descendants but not the item itself: two children, one of which has three of its
    // own, give 2 + 3 = 5.
    int count_below(QTreeWidgetItem* item) const
    {
        int n = item->childCount();
        for (int i = 0; i < item->childCount(); ++i)
            n += count_below(item->child(i));
        return n;
    }
    void notify_click(UINT code)
    {
        NMHDR click{};
        click.code = code;
        Ui_notify(Hwnd(), &click);
    }
};

LRESULT CTreeViewWidget::Class_proc(UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND h = Hwnd();
    switch (message)
    {
    case WM_CREATE:
    case WM_STYLECHANGED:
        setRootIsDecorated((h->style & TVS_LINESATROOT) != 0);
        return 0;
    // The tree handles the event first, so a parent that queries it from the notification sees the
    // state the click left behind.
    case WM_LBUTTONUP: Base_event(h->current_event); notify_click(NM_CLICK); return 0;
    case WM_LBUTTONDBLCLK: Base_event(h->current_event); notify_click(NM_DBLCLK); return 0;
    case TVM_INSERTITEMA:
    {
        auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lparam);
        if (!insert)
            return 0;
        // TVI_ROOT is a marker and not an address, so it has to be compared before the handle is
        // treated as an item.
        QTreeWidgetItem* parent = (insert->hParent == TVI_ROOT || !insert->hParent) ? invisibleRootItem() : item_of(insert->hParent);
        if (parent != invisibleRootItem() && !known(parent))
            return 0;
        auto* item = new QTreeWidgetItem;  // the tree takes it
        if (insert->item.mask & TVIF_TEXT)
            item->setText(0, Ui_item_text(insert->item.pszText));
        // Stored as a 64-bit integer, wide enough for a caller's pointer.
        if (insert->item.mask & TVIF_PARAM)
            item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(insert->item.lParam));
        // Appending is the default. Inserting after the sibling at index 1 gives position 2, and a
        // handle that is not a child of this parent leaves the item at the end.
        int at = parent->childCount();
        if (insert->hInsertAfter == TVI_FIRST)
            at = 0;
        else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter)
        {
            int i = parent->indexOfChild(item_of(insert->hInsertAfter));
            if (i >= 0)
                at = i + 1;
        }
        parent->insertChild(at, item);
        return reinterpret_cast<LRESULT>(handle_of(item));
    }
    case TVM_DELETEITEM:
        // The root marker or null means the whole tree, and has to be caught before known() would
        // read the marker as an item.
        if (reinterpret_cast<HTREEITEM>(lparam) == TVI_ROOT || !lparam)
        {
            clear();
            return TRUE;
        }
        if (!known(item_of(reinterpret_cast<HTREEITEM>(lparam))))
            return FALSE;
        // Deleting an item takes it out of the tree and deletes its children as well, so the
        // handles of the whole branch end here.
        delete item_of(reinterpret_cast<HTREEITEM>(lparam));
        return TRUE;
    case TVM_EXPAND:
    {
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(lparam));
        if (!known(item))
            return FALSE;
        // The low two bits hold the action; further flags in wparam are dropped. Whatever is
        // neither expand nor toggle collapses the item.
        UINT code = static_cast<UINT>(wparam) & 3;
        item->setExpanded(code == TVE_EXPAND || (code == TVE_TOGGLE && !item->isExpanded()));
        return TRUE;
    }
    case TVM_GETITEMRECT:
    {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect)
            return FALSE;
        // The caller passes the item's handle in the first bytes of the rectangle that receives
        // the answer, so it has to be read out before *rect is written.
        QTreeWidgetItem* item = *reinterpret_cast<QTreeWidgetItem**>(rect);
        if (!known(item))
            return FALSE;
        QRect r = visualItemRect(item);
        // Items inside a collapsed branch have no visual rectangle, and the caller's buffer is
        // then left unchanged.
        if (r.isEmpty())
            return FALSE;
        // Qt measures from the viewport while the caller measures from the widget. With the
        // viewport at (1, 1), a full row whose top is 40 is reported from left 1, top 41.
        QPoint offset = viewport()->mapTo(this, QPoint(0, 0));
        // A wparam of 0 asks for the full row; otherwise the rectangle covers the item alone.
        if (!wparam)
            r = QRect(0, r.top(), viewport()->width(), r.height());
        *rect = Ui_rect(r.translated(offset));
        return TRUE;
    }
    case TVM_GETNEXTITEM:
    {
        // Not checked yet, because the root, caret and first visible queries ignore it and may
        // come with null.
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(lparam));
        QTreeWidgetItem* result = nullptr;
        switch (wparam)
        {
        case TVGN_ROOT: result = topLevelItemCount() ? topLevelItem(0) : nullptr; break;
        case TVGN_CARET: result = currentItem(); break;
        case TVGN_FIRSTVISIBLE: result = itemAt(QPoint(1, 1)); break;
        default:
            if (!known(item))
                return 0;
            // Qt reports no parent for a top-level item, so the invisible root stands in to find
            // its siblings. TVGN_PARENT uses item->parent() instead, and so answers null at the
            // top level.
            QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
            int i = parent->indexOfChild(item);
            // Past the last sibling child() returns null, which ends a caller's walk.
            if (wparam == TVGN_NEXT)
                result = parent->child(i + 1);
            else if (wparam == TVGN_PREVIOUS)
                result = i > 0 ? parent->child(i - 1) : nullptr;
            else if (wparam == TVGN_PARENT)
                result = item->parent();
            else if (wparam == TVGN_CHILD)
                result = item->childCount() ? item->child(0) : nullptr;
            else if (wparam == TVGN_NEXTVISIBLE)
                result = itemBelow(item);
            break;
        }
        return reinterpret_cast<LRESULT>(handle_of(result));
    }
    case TVM_SELECTITEM:
    {
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(lparam));
        if (!item)
        {
            // Qt keeps the current item and the selection apart, so both are cleared.
            setCurrentItem(nullptr);
            clearSelection();
            return TRUE;
        }
        if (!known(item))
            return FALSE;
        setCurrentItem(item);
        return TRUE;
    }
    case TVM_GETITEMA:
    case TVM_SETITEMA:
    {
        auto* tv = reinterpret_cast<TVITEMA*>(lparam);
        // A null record becomes a null item, which the check below refuses.
        QTreeWidgetItem* item = tv ? item_of(tv->hItem) : nullptr;
        if (!known(item))
            return FALSE;
        if (message == TVM_SETITEMA)
        {
            if (tv->mask & TVIF_TEXT)
                item->setText(0, Ui_item_text(tv->pszText));
            if (tv->mask & TVIF_PARAM)
                item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(tv->lParam));
            // Expansion changes just when stateMask names it: the bit in the mask but clear in
            // state collapses the item, and without it in the mask the item stays as it is.
            if ((tv->mask & TVIF_STATE) && (tv->stateMask & TVIS_EXPANDED))
                item->setExpanded(tv->state & TVIS_EXPANDED);
            return TRUE;
        }
        if (tv->mask & TVIF_TEXT)
            Ui_copy_out(item->text(0), tv->pszText, tv->cchTextMax);
        if (tv->mask & TVIF_PARAM)
            tv->lParam = static_cast<LPARAM>(item->data(0, Qt::UserRole).toLongLong());
        if (tv->mask & TVIF_STATE)
            tv->state = (item->isSelected() ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0);
        if (tv->mask & TVIF_CHILDREN)
            tv->cChildren = item->childCount() > 0 ? 1 : 0;
        return TRUE;
    }
    case TVM_GETITEMSTATE:
    {
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(wparam));
        if (!known(item))
            return 0;
        // The caller's mask filters the answer: an item both selected and expanded, asked with
        // TVIS_SELECTED, returns that bit alone.
        return static_cast<LRESULT>(((item->isSelected() ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0)) & static_cast<UINT>(lparam));
    }
    case TVM_HITTEST:
    {
        auto* hit = reinterpret_cast<TVHITTESTINFO*>(lparam);
        if (!hit)
            return 0;
        // The point arrives in widget coordinates and itemAt expects viewport ones, the reverse of
        // the shift in TVM_GETITEMRECT.
        QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, QPoint(hit->pt.x, hit->pt.y)));
        hit->hItem = handle_of(item);
        hit->flags = item ? TVHT_ONITEM : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_SETITEMHEIGHT:
    {
        // Read before the delegate changes, or the new height would be returned as the old one.
        LRESULT old = Class_proc(TVM_GETITEMHEIGHT, 0, 0);
        // Going through short turns 0xFFFF into -1, and TVM_GETITEMHEIGHT takes anything not above
        // 0 as no fixed height.
        m_delegate->height = static_cast<int>(static_cast<short>(wparam));
        scheduleDelayedItemsLayout();
        viewport()->update();
        return old;
    }
    case TVM_GETITEMHEIGHT:
        if (m_delegate->height > 0)
            return m_delegate->height;
        // With no fixed height the first row is measured. An empty tree has none, so the font
        // decides: a height of 16 gives 20.
        return topLevelItemCount() ? rowHeight(indexFromItem(topLevelItem(0))) : fontMetrics().height() + 4;
    case TVM_GETINDENT: return indentation();
    case TVM_SETINDENT: setIndentation(static_cast<int>(wparam)); return TRUE;
    // Items in collapsed branches are counted too.
    case TVM_GETCOUNT: return count_below(invisibleRootItem());
    default: return Ui_default_proc(h, message, wparam, lparam);
    }
}
}  // namespace

IWindowWidget* Ui_create_tree_view(DWORD, QWidget* parent) { return new CTreeViewWidget(parent); }
