// Combo boxes (drop-down lists).
#include "platform/ui/WindowClasses.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace
{
// Answers the combo box window messages on top of a Qt combo box. Class_proc turns each message
// into a call on the widget, which itself holds the items, their data and the selection, so no
// second list has to be kept in step. Messages it doesn't know go to the default procedure, and a
// user's choice travels the other way, as a notification to the parent.
class CComboWidget : public TWindowWidget<QComboBox>
{
public:
    explicit CComboWidget(QWidget* parent) : TWindowWidget<QComboBox>(parent)
    {
        // Qt emits activated for a choice by the user, not for setCurrentIndex, so CB_SETCURSEL
        // and CB_SELECTSTRING don't notify the parent.
        connect(this, QOverload<int>::of(&QComboBox::activated), [this](int) { Ui_notify_parent(Hwnd(), CBN_SELCHANGE); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        int index = static_cast<int>(wparam);
        switch (message)
        {
        case WM_CREATE: setEditable((h->style & 3) == CBS_DROPDOWN || (h->style & 3) == CBS_SIMPLE); return 0;
        case CB_ADDSTRING:
        {
            QString t = Ui_item_text(reinterpret_cast<LPCSTR>(lparam));
            int at = count();
            // A sorted box inserts before the first item that compares greater, ignoring case: "B"
            // added to "a", "C" lands at 1. Equal texts are passed over, so a duplicate goes after
            // the earlier one.
            if (h->style & CBS_SORT)
                for (at = 0; at < count() && QString::compare(itemText(at), t, Qt::CaseInsensitive) <= 0; ++at) {}
            insertItem(at, t);
            return at;
        }
        case CB_INSERTSTRING:
        {
            int at = index < 0 || index > count() ? count() : index;
            insertItem(at, Ui_item_text(reinterpret_cast<LPCSTR>(lparam)));
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count())
                return CB_ERR;
            removeItem(index);
            return count();
        case CB_RESETCONTENT: clear(); return 0;
        case CB_GETCOUNT: return count();
        case CB_GETCURSEL: return currentIndex();
        case CB_SETCURSEL:
            if (index < 0 || index >= count())
            {
                setCurrentIndex(-1);
                return CB_ERR;
            }
            setCurrentIndex(index);
            return index;
        case CB_GETLBTEXT:
            if (index < 0 || index >= count())
                return CB_ERR;
            Ui_copy_out(itemText(index), reinterpret_cast<LPSTR>(lparam), 1 << 20);
            // The length counts bytes of the converted text, not QString characters, and matches
            // the CB_GETLBTEXTLEN reply by which callers size their buffer.
            return static_cast<LRESULT>(Ui_text(itemText(index)).size());
        case CB_GETLBTEXTLEN:
            return index < 0 || index >= count() ? CB_ERR : static_cast<LRESULT>(Ui_text(itemText(index)).size());
        // An item that was never given data yields an invalid QVariant, which reads as 0.
        case CB_GETITEMDATA: return index < 0 || index >= count() ? CB_ERR : static_cast<LRESULT>(itemData(index).toLongLong());
        case CB_SETITEMDATA:
            if (index < 0 || index >= count())
                return CB_ERR;
            setItemData(index, QVariant::fromValue<qlonglong>(lparam));
            return 0;
        case CB_FINDSTRINGEXACT:
        case CB_FINDSTRING:
        case CB_SELECTSTRING:
        {
            QString t = Ui_item_text(reinterpret_cast<LPCSTR>(lparam));
            int n = count();
            for (int k = 0; k < n; ++k)
            {
                // The search starts after the given item and wraps, reaching that item last: with
                // 3 items and index 1 the order is 2, 0, 1. Index -1 starts at the top.
                int i = (index + 1 + k) % std::max(n, 1);
                bool match = message == CB_FINDSTRINGEXACT ? QString::compare(itemText(i), t, Qt::CaseInsensitive) == 0
                                                           : itemText(i).startsWith(t, Qt::CaseInsensitive);
                if (match)
                {
                    if (message == CB_SELECTSTRING)
                        setCurrentIndex(i);
                    return i;
                }
            }
            return CB_ERR;
        }
        case WM_SETTEXT:
            // The default procedure runs first because h->text is read back afterwards for the
            // edit line.
            Ui_default_proc(h, message, wparam, lparam);
            if (isEditable())
                setEditText(Ui_qtext(h->text.c_str()));
            return TRUE;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return Ui_text_reply(currentText(), message, wparam, lparam);
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};
}  // namespace

IWindowWidget* Ui_create_combo_box(DWORD, QWidget* parent) { return new CComboWidget(parent); }
