// The window classes by name, and what the class families share. Each family lives in its own
// file (DialogWidget.cpp, ButtonWidgets.cpp, ...); its notifications keep their Win32 meaning
// (BN_CLICKED, CBN_SELCHANGE, WM_HSCROLL and UDN_DELTAPOS on user action only; EN_CHANGE on
// any change of the text).
#include "platform/ui/WindowClasses.h"

#include <QApplication>

#include "platform/ui/RichEdit.h"

namespace
{
struct SWindowClass
{
    const char* name;
    UI_CLASS_FACTORY create;
};

// Every window class the layer knows; a new class is one line here.
const SWindowClass window_classes[] = {
    {WC_DIALOG, Ui_create_dialog},
    {WC_BUTTON, Ui_create_button},
    {WC_STATIC, Ui_create_static},
    {WC_EDIT, Ui_create_edit},
    {WC_COMBOBOX, Ui_create_combo_box},
    {WC_LISTBOX, Ui_create_list_box},
    {TRACKBAR_CLASS, Ui_create_trackbar},
    {UPDOWN_CLASS, Ui_create_up_down},
    {PROGRESS_CLASS, Ui_create_progress},
    {WC_LISTVIEW, Ui_create_list_view},
    {WC_TREEVIEW, Ui_create_tree_view},
    {WC_TABCONTROL, Ui_create_tab},
    {RICHEDIT_CLASSA, Ui_create_rich_edit},
    {"RichEdit20W", Ui_create_rich_edit},
    {"RICHEDIT50W", Ui_create_rich_edit},
};
}  // namespace

// Compares whole names, case included. Registration relies on this to refuse names that the table
// would shadow.
bool Ui_builtin_class(const std::string& name)
{
    for (const SWindowClass& c : window_classes)
        if (name == c.name)
            return true;
    return false;
}

// The table is searched first, and registered classes are tried only when no entry matches; a name
// unknown to both gives null.
IWindowWidget* Ui_create_class_widget(const std::string& name, DWORD style, QWidget* parent)
{
    // The widget is owned by its Qt parent, or by DestroyWindow.
    for (const SWindowClass& c : window_classes)
        if (name == c.name)
            return c.create(style, parent);
    return Ui_create_registered_class(name, parent);
}

// Asks the parent for colours before a control paints: the parent may set the text colour on the
// DC and return a background brush. A null or hollow brush leaves the background unfilled.
void Ui_paint_ctlcolor(HWND hwnd, UINT message)
{
    HWND parent = Ui_parent_of(hwnd);
    if (!parent)
        return;
    HDC dc = GetDC(hwnd);
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    // The parent's handler can destroy the control during the message, so its widget is touched
    // only if the window still exists.
    if (IsWindow(hwnd))
    {
        if (brush && !brush->hollow)
            if (QPainter* p = Ui_dc_painter(dc))
                p->fillRect(hwnd->widget->rect(), Ui_qcolor(brush->colour));
        QColor text = Ui_qcolor(GetTextColor(dc));
        // Setting a palette makes Qt notify and repaint the widget, so an unchanged colour must
        // not set it again on every paint.
        if (hwnd->widget->palette().color(QPalette::WindowText) != text)
        {
            QPalette palette = hwnd->widget->palette();
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
            hwnd->widget->setPalette(palette);
        }
        // Qt allows one active painter per widget, so this one must end before the control's own
        // painting begins.
        hwnd->painter.reset();
    }
    ReleaseDC(hwnd, dc);
}

// Passes the drawing of one item to the parent. The structure lives on this stack frame, so the
// parent may use its address only while handling the message.
void Ui_draw_item(HWND hwnd, HDC dc, UINT type, UINT item, UINT state, const QRect& rect)
{
    HWND parent = Ui_parent_of(hwnd);
    if (!parent)
        return;
    DRAWITEMSTRUCT draw{type, hwnd->id, item, ODA_DRAWENTIRE, state, hwnd, dc, Ui_rect(rect), 0};
    SendMessageA(parent, WM_DRAWITEM, hwnd->id, reinterpret_cast<LPARAM>(&draw));
}

QString Ui_plain_label(const std::string& text)
{
    QString in = Ui_qtext(text.c_str()), out;
    for (int i = 0; i < in.size(); ++i)
    {
        // Skips the '&' and appends the character after it, whatever that is: "&Save && E&xit"
        // becomes "Save & Exit". A lone '&' at the end is kept.
        if (in[i] == '&' && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

LRESULT Ui_text_reply(const QString& text, UINT message, WPARAM wparam, LPARAM lparam)
{
    std::string s = Ui_text(text);
    // The length is that of the converted byte string, not the QString, so it matches what the
    // copy below delivers. For the copy, wparam is the buffer size and lparam the buffer.
    if (message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(s.size());
    return Ui_copy_text(s, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
}

QString Ui_item_text(LPCSTR text) { return text ? Ui_qtext(text) : QString(); }

QString Ui_wide_text(const void* text)
{
    return text ? QString::fromWCharArray(static_cast<const wchar_t*>(text)) : QString();
}

// A null buffer or a size of zero or less copies nothing.
void Ui_copy_out(const QString& text, LPSTR buffer, int max_count)
{
    if (buffer && max_count > 0)
        Ui_copy_text(Ui_text(text), buffer, max_count);
}
