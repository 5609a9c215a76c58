// List boxes.
#include "platform/ui/WindowClasses.h"

#include <QListWidget>
#include <algorithm>

namespace
{
// Answers the LB_ messages of a list box from a QListWidget. Class_proc turns each message into
// calls on the widget's items, which hold the text, the caller's item data under Qt::UserRole and
// a size hint for the row height. Messages it doesn't know go to Ui_default_proc. Clicks travel
// the other way, as a notification to the parent.
class CListBoxWidget : public TItemViewWidget<QListWidget>
{
public:
    explicit CListBoxWidget(QWidget* parent) : TItemViewWidget<QListWidget>(parent)
    {
        setUniformItemSizes(true);
        Ui_send_scroll_messages(this, Hwnd());
        // itemClicked comes from the mouse alone, so a selection made by LB_SETCURSEL sends no
        // LBN_SELCHANGE.
        connect(this, &QListWidget::itemClicked, [this] {
            if (Hwnd()->style & LBS_NOTIFY)
                Ui_notify_parent(Hwnd(), LBN_SELCHANGE);
        });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        int index = static_cast<int>(wparam);
        switch (message)
        {
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        {
            QString t = Ui_item_text(reinterpret_cast<LPCSTR>(lparam));
            // An insert index of -1 or past the end appends.
            int at = message == LB_INSERTSTRING && index >= 0 && index <= count() ? index : count();
            // Sorting applies to LB_ADDSTRING, not to LB_INSERTSTRING. Equal texts go after the
            // existing ones: adding "APPLE" to "apple", "Pear" gives index 1.
            if (message == LB_ADDSTRING && (h->style & LBS_SORT))
                for (at = 0; at < count() && QString::compare(item(at)->text(), t, Qt::CaseInsensitive) <= 0; ++at) {}
            insertItem(at, t);
            if (m_delegate->height > 0)
                item(at)->setSizeHint(QSize(0, m_delegate->height));
            return at;
        }
        case LB_DELETESTRING:
            if (index < 0 || index >= count())
                return LB_ERR;
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete takeItem(index);
            return count();
        case LB_RESETCONTENT: clear(); return 0;
        case LB_GETCOUNT: return count();
        case LB_GETCURSEL: return currentRow();
        case LB_SETCURSEL:
            // An index of -1 passes this test and clears the selection; the answer is then LB_ERR
            // although the call worked.
            if (index >= count())
                return LB_ERR;
            setCurrentRow(index);
            return index < 0 ? LB_ERR : index;
        case LB_GETTEXT:
            if (index < 0 || index >= count())
                return LB_ERR;
            // The message carries no buffer size, so the caller must have made room, using
            // LB_GETTEXTLEN, which measures the text the same way.
            Ui_copy_out(item(index)->text(), reinterpret_cast<LPSTR>(lparam), 1 << 20);
            return static_cast<LRESULT>(Ui_text(item(index)->text()).size());
        case LB_GETTEXTLEN: return index < 0 || index >= count() ? LB_ERR : static_cast<LRESULT>(Ui_text(item(index)->text()).size());
        case LB_GETITEMDATA: return index < 0 || index >= count() ? LB_ERR : static_cast<LRESULT>(item(index)->data(Qt::UserRole).toLongLong());
        case LB_SETITEMDATA:
            if (index < 0 || index >= count())
                return LB_ERR;
            item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lparam));
            return 0;
        case LB_GETTOPINDEX:
        {
            QModelIndex top = indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case LB_GETITEMRECT:
            // visualItemRect is relative to the viewport, so the rectangle is shifted to the
            // widget's own coordinates, which include the frame.
            if (index < 0 || index >= count() || !lparam)
                return LB_ERR;
            *reinterpret_cast<RECT*>(lparam) = Ui_rect(visualItemRect(item(index)).translated(viewport()->mapTo(this, QPoint(0, 0))));
            return 0;
        case LB_SETITEMHEIGHT:
            // The height is kept for rows inserted later, and the loop brings existing rows into
            // line.
            m_delegate->height = static_cast<int>(static_cast<short>(LOWORD(lparam)));
            for (int i = 0; i < count(); ++i)
                item(i)->setSizeHint(QSize(0, m_delegate->height));
            return 0;
        case LB_GETITEMHEIGHT: return m_delegate->height > 0 ? m_delegate->height : fontMetrics().height() + 2;
        case LB_ITEMFROMPOINT:
        {
            QPoint p = viewport()->mapFrom(this, QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
            QListWidgetItem* at = itemAt(p);
            // The high word is 1 when the point hits no row. With five rows, a point below the
            // last gives row 4 and 1; an empty list gives 0 and 1.
            return at ? MAKELONG(row(at), 0) : MAKELONG(std::max(count() - 1, 0), 1);
        }
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};
}  // namespace

IWindowWidget* Ui_create_list_box(DWORD, QWidget* parent) { return new CListBoxWidget(parent); }
