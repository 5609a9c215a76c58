// Private to platform/ui: the window class families' factories, which the class table of
// WindowClasses.cpp maps names to, and what several families share. A new window class
// lives in its own file with a factory declared here and one line in that table.
#pragma once

#include <QStyledItemDelegate>

#include <string>

#include "platform/ui/WindowCore.h"

typedef IWindowWidget* (*UI_CLASS_FACTORY)(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_dialog(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_button(DWORD style, QWidget* parent);  // by BS_ type: push, check, radio, group
IWindowWidget* Ui_create_static(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_edit(DWORD style, QWidget* parent);    // single line, or ES_MULTILINE
IWindowWidget* Ui_create_combo_box(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_list_box(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_trackbar(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_up_down(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_progress(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_list_view(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_tree_view(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_tab(DWORD style, QWidget* parent);
IWindowWidget* Ui_create_rich_edit(DWORD style, QWidget* parent);
// A window of a class the program registered (WindowClass.h); null for an unknown name.
IWindowWidget* Ui_create_registered_class(const std::string& class_name, QWidget* parent);
// Whether the name is one of the layer's own classes, which a program cannot register.
bool Ui_builtin_class(const std::string& class_name);

class QAbstractScrollArea;
// Prints only the frame and scroll bars of a scroll area (WM_PRINT with PRF_NONCLIENT and
// without PRF_CLIENT); false for a window that is no scroll area, which has no such part.
bool Ui_print_nonclient(HWND hwnd, HDC dc);
// The area's scroll bars report their moves to the window as WM_VSCROLL and WM_HSCROLL.
void Ui_send_scroll_messages(QAbstractScrollArea* area, HWND hwnd);

// A static's text as shown: '&' marks a mnemonic and "&&" is '&'.
QString Ui_plain_label(const std::string& text);
// WM_GETTEXT / WM_GETTEXTLENGTH over a widget's own text.
LRESULT Ui_text_reply(const QString& text, UINT message, WPARAM wparam, LPARAM lparam);
QString Ui_item_text(LPCSTR text);       // null reads as empty
QString Ui_wide_text(const void* text);  // a wchar_t text, null as empty
void Ui_copy_out(const QString& text, LPSTR buffer, int max_count);

// An edit's styles as its Qt widget shows them. The rich edit's scroll bars show only when
// needed and only ES_MULTILINE without WS_HSCROLL wraps it; a plain multi-line edit keeps
// its bars and ES_AUTOHSCROLL keeps it from wrapping, as on Windows.
struct SEditLook
{
    bool read_only;
    bool frame;
    bool wrap;
    Qt::ScrollBarPolicy vertical;
    Qt::ScrollBarPolicy horizontal;
};
SEditLook Ui_edit_look(HWND hwnd, bool rich);
// EM_SETREADONLY: the widget's state and ES_READONLY in the style.
template <class TEdit>
LRESULT Ui_set_edit_read_only(TEdit* edit, HWND hwnd, WPARAM read_only)
{
    edit->setReadOnly(read_only != 0);
    hwnd->style = read_only ? (hwnd->style | ES_READONLY) : (hwnd->style & ~ES_READONLY);
    return TRUE;
}

// Row heights that the window sets (tree item height, list box item height).
class CRowHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int height = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (height > 0)
            s.setHeight(height);
        return s;
    }
};

template <class Base>
class TItemViewWidget : public TWindowWidget<Base>
{
public:
    explicit TItemViewWidget(QWidget* parent) : TWindowWidget<Base>(parent)
    {
        m_delegate = new CRowHeightDelegate(this);  // child of the view
        this->setItemDelegate(m_delegate);
        this->viewport()->setAutoFillBackground(false);
    }
    void Paint_class(QEvent* event) override
    {
        HWND h = this->Hwnd();
        if (m_background != CLR_NONE)
            if (HDC dc = GetDC(h))
            {
                if (QPainter* p = Ui_dc_painter(dc))
                    p->fillRect(this->rect(), Ui_qcolor(m_background));
                ReleaseDC(h, dc);
                h->painter.reset();
            }
        this->Base_event(event);
    }

protected:
    CRowHeightDelegate* m_delegate;  // owned by Qt: a child of the view
    COLORREF m_background = RGB(255, 255, 255);
};
