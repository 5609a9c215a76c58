// List views in report mode and their headers.
#include "platform/ui/WindowClasses.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <cwchar>

namespace
{
// Answers the LVM_ messages of a report view from a QTreeWidget whose top-level items are the
// rows, and the HDM_ messages of its header from a QHeaderView. WM_CREATE on the view builds the
// header and must come first, because column insertion is forwarded to the header's window. The
// header in turn changes the tree's columns, so header texts and cells stay with the tree while
// the format words stay with the header. Selection changes and clicks leave as notifications
// through Ui_notify.
class CListViewWidget;

class CHeaderWidget : public TWindowWidget<QHeaderView>
{
public:
    explicit CHeaderWidget(QWidget* parent) : TWindowWidget<QHeaderView>(Qt::Horizontal, parent) {}
    // One HDF_ format word per column, in column order. Its size is the column count that
    // HDM_GETITEMCOUNT reports and the item messages check against.
    std::vector<int> formats;
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override;
    // Null when the parent is not a tree, so the messages that change columns test it first.
    QTreeWidget* tree() { return qobject_cast<QTreeWidget*>(parentWidget()); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int index) const override
    {
        auto* self = const_cast<CHeaderWidget*>(this);
        HWND h = self->Hwnd();
        // An owner-drawn column is painted through a device context laid over Qt's painter; saving
        // and restoring the painter keeps the drawing code's settings from reaching the next
        // section. Other columns, and an index without a format word, get Qt's own painting.
        if (index < static_cast<int>(formats.size()) && (formats[static_cast<size_t>(index)] & HDF_OWNERDRAW))
        {
            painter->save();
            HDC dc = Ui_dc_for_painter(painter);
            Ui_draw_item(h, dc, ODT_HEADER, static_cast<UINT>(index), 0, rect);
            ReleaseDC(h, dc);
            painter->restore();
            return;
        }
        QHeaderView::paintSection(painter, rect, index);
    }
};

LRESULT CHeaderWidget::Class_proc(UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND h = Hwnd();
    QTreeWidget* t = tree();
    int index = static_cast<int>(wparam);
    switch (message)
    {
    case WM_CREATE:
    // The button style decides whether sections react to clicks, so it is applied at creation and
    // again when the style changes.
    case WM_STYLECHANGED: setSectionsClickable((h->style & HDS_BUTTONS) != 0); return 0;
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(formats.size());
    case HDM_INSERTITEMA:
    case HDM_INSERTITEMW:
    {
        auto* item = reinterpret_cast<const HDITEMA*>(lparam);
        if (!t || !item)
            return -1;
        int n = static_cast<int>(formats.size());
        // A negative index or one past the end appends the column.
        int at = index < 0 || index > n ? n : index;
        // Both messages use the same structure here; the message alone tells whether pszText
        // points to wide text.
        QString text = (item->mask & HDI_TEXT) ? (message == HDM_INSERTITEMW ? Ui_wide_text(item->pszText) : Ui_item_text(item->pszText)) : QString();
        formats.insert(formats.begin() + at, (item->mask & HDI_FORMAT) ? item->fmt : HDF_LEFT);
        QTreeWidgetItem* head = t->headerItem();
        t->setColumnCount(n + 1);
        // setColumnCount adds the new column at the end, so the texts from the insertion point on
        // are moved one to the right. Going from the last column down keeps a text from being
        // overwritten before it is copied. Inserting at 1 into A, B, C first copies C to column 3,
        // then B to column 2, and leaves column 1 for the new text.
        for (int c = n; c > at; --c)
        {
            head->setText(c, head->text(c - 1));
            for (int r = 0; r < t->topLevelItemCount(); ++r)
                t->topLevelItem(r)->setText(c, t->topLevelItem(r)->text(c - 1));
        }
        head->setText(at, text);
        // The cells at the new column still hold the texts just copied to the right, so they are
        // emptied.
        for (int r = 0; r < t->topLevelItemCount(); ++r)
            t->topLevelItem(r)->setText(at, QString());
        // The low two bits hold the justification; the remaining bits, such as HDF_OWNERDRAW, must
        // not disturb the comparison.
        int f = formats[static_cast<size_t>(at)] & 3;
        head->setTextAlignment(at, (f == HDF_RIGHT ? Qt::AlignRight : f == HDF_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        if (item->mask & HDI_WIDTH)
            t->setColumnWidth(at, item->cxy);
        return at;
    }
    case HDM_GETITEMA:
    case HDM_SETITEMA:
    {
        auto* item = reinterpret_cast<HDITEMA*>(lparam);
        if (!t || !item || index < 0 || index >= static_cast<int>(formats.size()))
            return FALSE;
        if (message == HDM_GETITEMA)
        {
            if (item->mask & HDI_TEXT)
                Ui_copy_out(t->headerItem()->text(index), item->pszText, item->cchTextMax);
            if (item->mask & HDI_FORMAT)
                item->fmt = formats[static_cast<size_t>(index)];
            if (item->mask & HDI_WIDTH)
                item->cxy = t->columnWidth(index);
        }
        else
        {
            if (item->mask & HDI_TEXT)
                t->headerItem()->setText(index, Ui_item_text(item->pszText));
            if (item->mask & HDI_FORMAT)
                formats[static_cast<size_t>(index)] = item->fmt;
            if (item->mask & HDI_WIDTH)
                t->setColumnWidth(index, item->cxy);
            // Qt doesn't know the format words, so a change to them needs an explicit repaint.
            viewport()->update();
        }
        return TRUE;
    }
    case HDM_GETITEMRECT:
        if (!lparam || index < 0 || index >= count())
            return FALSE;
        *reinterpret_cast<RECT*>(lparam) = Ui_rect(QRect(sectionViewportPosition(index), 0, sectionSize(index), height()));
        return TRUE;
    default: return Ui_default_proc(h, message, wparam, lparam);
    }
}

// The row number of a top-level item, or -1 for none, which is also what the notifications report
// for no row.
int row_of(QTreeWidget* tree, QTreeWidgetItem* item) { return item ? tree->indexOfTopLevelItem(item) : -1; }

class CListViewWidget : public TItemViewWidget<QTreeWidget>
{
public:
    explicit CListViewWidget(QWidget* parent) : TItemViewWidget<QTreeWidget>(parent)
    {
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        // A new QTreeWidget already has one column; dropping it makes the tree's count match the
        // header's empty format list.
        setColumnCount(0);
        // One notification covers the whole selection change, with the current row as iItem. The
        // signal also fires for changes made by message, so a parent that sets a selection hears
        // about it too.
        connect(this, &QTreeWidget::itemSelectionChanged, [this] {
            NMLISTVIEW change{};
            change.hdr.code = LVN_ITEMCHANGED;
            change.iItem = row_of(this, currentItem());
            change.uChanged = LVIF_STATE;
            change.uNewState = LVIS_SELECTED;
            Ui_notify(Hwnd(), &change.hdr);
        });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // Reports the row and the viewport point of a click. The point comes from the mouse event
    // being handled, because the cursor may have moved since; the cursor position serves when
    // there is no such event. A click beside the rows gives iItem -1.
    void notify_click(UINT code)
    {
        NMITEMACTIVATE click{};
        click.hdr.code = code;
        QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (auto* mouse = dynamic_cast<QMouseEvent*>(Hwnd()->current_event))
            p = viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
        click.iItem = row_of(this, itemAt(p));
        click.ptAction = {p.x(), p.y()};
        Ui_notify(Hwnd(), &click.hdr);
    }
    // Null for an index outside the rows, so callers can pass a message's index unchecked.
    QTreeWidgetItem* row(int index) { return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr; }
    // Set by WM_CREATE; LVM_INSERTCOLUMNA sends its work to this window.
    HWND m_header = nullptr;
    DWORD m_extended = 0;
};

LRESULT CListViewWidget::Class_proc(UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND h = Hwnd();
    int index = static_cast<int>(wparam);
    switch (message)
    {
    case WM_CREATE:
    {
        auto* header = new CHeaderWidget(this);  // the view owns its header
        HWND hh = header->Hwnd();
        // Class and style are filled in before the window is registered and before its WM_CREATE
        // runs, as that handler reads the style to decide whether sections are clickable.
        hh->class_name = WC_HEADER;
        hh->style = WS_CHILD | HDS_BUTTONS;
        Ui_register_window(hh);
        header->Class_proc(WM_CREATE, 0, 0);
        setHeader(header);
        m_header = hh;
        setSelectionMode((h->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        return 0;
    }
    // The base handling of the mouse event comes before the notification in all three click
    // messages.
    case WM_LBUTTONUP: Base_event(h->current_event); notify_click(NM_CLICK); return 0;
    case WM_LBUTTONDBLCLK: Base_event(h->current_event); notify_click(NM_DBLCLK); return 0;
    case WM_RBUTTONUP: Base_event(h->current_event); notify_click(NM_RCLICK); return 0;
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(m_header);
    case LVM_INSERTCOLUMNA:
    {
        auto* column = reinterpret_cast<const LVCOLUMNA*>(lparam);
        if (!column)
            return -1;
        HDITEMA item{};
        // The column description is translated into a header item, and the header's insert message
        // does the work and returns the index. The format is passed on in each case, left-aligned
        // if the caller gave none, since the LVCFMT_ and HDF_ alignment values are the same.
        item.mask = HDI_FORMAT | ((column->mask & LVCF_TEXT) ? HDI_TEXT : 0) | ((column->mask & LVCF_WIDTH) ? HDI_WIDTH : 0);
        item.pszText = column->pszText;
        item.cxy = column->cx;
        item.fmt = (column->mask & LVCF_FMT) ? column->fmt : LVCFMT_LEFT;
        return SendMessageA(m_header, HDM_INSERTITEMA, wparam, reinterpret_cast<LPARAM>(&item));
    }
    case LVM_DELETECOLUMN: return FALSE;
    case LVM_SETCOLUMNWIDTH: setColumnWidth(index, static_cast<int>(static_cast<short>(LOWORD(lparam)))); return TRUE;
    case LVM_GETCOLUMNWIDTH: return columnWidth(index);
    case LVM_INSERTITEMA:
    case LVM_INSERTITEMW:
    {
        auto* item = reinterpret_cast<const LVITEMA*>(lparam);
        if (!item)
            return -1;
        // An index past the end appends: with three rows, iItem 100 gives row 3, and the caller
        // learns the real index from the result.
        int at = item->iItem < 0 || item->iItem > topLevelItemCount() ? topLevelItemCount() : item->iItem;
        auto* row_item = new QTreeWidgetItem;  // the view takes it
        if (item->mask & LVIF_TEXT)
            row_item->setText(0, message == LVM_INSERTITEMW ? Ui_wide_text(item->pszText) : Ui_item_text(item->pszText));
        // The caller's value lives in column 0 under Qt::UserRole; LVM_SETITEMA and LVM_GETITEMA
        // use the same place whatever iSubItem says.
        if (item->mask & LVIF_PARAM)
            row_item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(item->lParam));
        insertTopLevelItem(at, row_item);
        return at;
    }
    case LVM_DELETEITEM:
        if (QTreeWidgetItem* r = row(index))
        {
            // The destructor of a tree item takes it out of its tree, so no separate removal is
            // needed.
            delete r;
            return TRUE;
        }
        return FALSE;
    case LVM_DELETEALLITEMS: clear(); return TRUE;
    case LVM_GETITEMCOUNT: return topLevelItemCount();
    case LVM_SETITEMTEXTA:
    case LVM_GETITEMTEXTA:
    {
        auto* item = reinterpret_cast<LVITEMA*>(lparam);
        QTreeWidgetItem* r = row(index);
        if (!r || !item)
            return message == LVM_SETITEMTEXTA ? FALSE : 0;
        if (message == LVM_SETITEMTEXTA)
        {
            r->setText(item->iSubItem, Ui_item_text(item->pszText));
            return TRUE;
        }
        Ui_copy_out(r->text(item->iSubItem), item->pszText, item->cchTextMax);
        // The result is the length of the whole text, whatever cchTextMax was.
        return static_cast<LRESULT>(Ui_text(r->text(item->iSubItem)).size());
    }
    case LVM_SETITEMA:
    case LVM_GETITEMA:
    {
        auto* item = reinterpret_cast<LVITEMA*>(lparam);
        // A null structure and a row that doesn't exist both end in a null r, so one test covers
        // them.
        QTreeWidgetItem* r = item ? row(item->iItem) : nullptr;
        if (!r)
            return FALSE;
        if (message == LVM_SETITEMA)
        {
            if (item->mask & LVIF_TEXT)
                r->setText(item->iSubItem, Ui_item_text(item->pszText));
            if (item->mask & LVIF_PARAM)
                r->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(item->lParam));
            // stateMask names the bits the caller wants changed; without LVIS_SELECTED in it, the
            // selection stays as it is.
            if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
                r->setSelected(item->state & LVIS_SELECTED);
        }
        else
        {
            if (item->mask & LVIF_TEXT)
                Ui_copy_out(r->text(item->iSubItem), item->pszText, item->cchTextMax);
            if (item->mask & LVIF_PARAM)
                item->lParam = static_cast<LPARAM>(r->data(0, Qt::UserRole).toLongLong());
            if (item->mask & LVIF_STATE)
                item->state = (r->isSelected() ? LVIS_SELECTED : 0) | (r == currentItem() ? LVIS_FOCUSED : 0);
        }
        return TRUE;
    }
    case LVM_GETNEXTITEM:
        // The search starts after the given row, so -1 starts at the top. With rows 1 and 4
        // selected, LVNI_SELECTED gives 1 for -1, 4 for 1 and -1 for 4, which lets callers loop
        // until -1.
        for (int i = index + 1; i < topLevelItemCount(); ++i)
            if (!(lparam & LVNI_SELECTED) || topLevelItem(i)->isSelected())
                return i;
        return -1;
    case LVM_SETITEMSTATE:
    {
        auto* item = reinterpret_cast<const LVITEMA*>(lparam);
        if (!item)
            return FALSE;
        for (int i = 0; i < topLevelItemCount(); ++i)
        {
            // A negative index applies the state to all rows, the usual way to select or clear
            // everything at once.
            if (index >= 0 && i != index)
                continue;
            if (item->stateMask & LVIS_SELECTED)
                topLevelItem(i)->setSelected(item->state & LVIS_SELECTED);
            // NoUpdate moves the focus without touching the selection, which the mask handles
            // separately.
            if ((item->stateMask & LVIS_FOCUSED) && (item->state & LVIS_FOCUSED))
                setCurrentItem(topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE:
    {
        QTreeWidgetItem* r = row(index);
        // lparam masks the answer, so a caller gets back just the bits asked for; a missing row
        // has none.
        return r ? static_cast<LRESULT>(((r->isSelected() ? LVIS_SELECTED : 0) | (r == currentItem() ? LVIS_FOCUSED : 0)) & static_cast<UINT>(lparam)) : 0;
    }
    case LVM_GETSELECTEDCOUNT: return static_cast<LRESULT>(selectedItems().size());
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
    {
        DWORD old = m_extended;
        // A wparam of 0 means all bits are replaced; otherwise bits outside the mask survive. With
        // 0x21 stored, wparam 0x20 and lparam 0 leave 0x01, and the caller gets 0x21 back.
        DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFFu;
        m_extended = (m_extended & ~mask) | (static_cast<DWORD>(lparam) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return m_extended;
    case LVM_SETBKCOLOR: m_background = static_cast<COLORREF>(lparam); viewport()->update(); return TRUE;
    case LVM_SETIMAGELIST: return 0;
    case LVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* r = row(index))
            scrollToItem(r);
        return TRUE;
    default: return Ui_default_proc(h, message, wparam, lparam);
    }
}
}  // namespace

IWindowWidget* Ui_create_list_view(DWORD, QWidget* parent) { return new CListViewWidget(parent); }
