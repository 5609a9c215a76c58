// The window classes: each a Qt widget whose class procedure answers the control messages
// and whose notifications keep their Win32 meaning (BN_CLICKED, CBN_SELCHANGE, WM_HSCROLL and
// UDN_DELTAPOS on user action only; EN_CHANGE on any change of the text).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>
#include <cwchar>

#include "platform/ui/ClassWidgets.h"
#include "platform/ui/WindowCore.h"

// Called from Paint_class before Qt draws: the parent answers the colour message with a brush, and
// sets the text colour on the DC it is given. The brush is painted at once over the whole widget,
// while the text colour goes into the widget's palette for the Qt painting that follows. A window
// with no parent keeps the colours it has.
void Ui_paint_ctlcolor(HWND hwnd, UINT message)
{
    HWND parent = Ui_parent_of(hwnd);
    if (!parent)
        return;
    HDC dc = GetDC(hwnd);
    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    // The parent's handler may destroy the control while it answers, so the handle is tested again
    // before its widget or painter is touched.
    if (IsWindow(hwnd))
    {
        // A null or hollow brush leaves the background unpainted, so whatever lies behind the
        // control stays visible.
        if (brush && !brush->hollow)
            if (QPainter* p = Ui_dc_painter(dc))
                p->fillRect(hwnd->widget->rect(), Ui_qcolor(brush->colour));
        QColor text = Ui_qcolor(GetTextColor(dc));
        // Setting a palette makes Qt schedule another paint. Doing it only when the colour differs
        // keeps a paint from causing the next one without end.
        if (hwnd->widget->palette().color(QPalette::WindowText) != text)
        {
            QPalette palette = hwnd->widget->palette();
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
            hwnd->widget->setPalette(palette);
        }
        // Qt allows one active painter on a widget at a time, so the DC's painter must be gone
        // before the caller goes on to the base class's own painting.
        hwnd->painter.reset();
    }
    ReleaseDC(hwnd, dc);
}

namespace
{
// An '&' with a character after it is skipped and that character is copied unseen: "&Open" gives
// "Open" and "A && B" gives "A & B". An '&' at the very end has nothing to mark and is kept.
QString plain_label(const std::string& text)
{
    // A static shows '&' as the mark of a mnemonic and "&&" as '&'.
    QString in = Ui_qtext(text.c_str()), out;
    for (int i = 0; i < in.size(); ++i)
    {
        if (in[i] == '&' && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

// Answers both text messages from one converted string, so the length reported is that of the
// bytes WM_GETTEXT copies and not the number of Qt characters, which can differ. For WM_GETTEXT,
// wparam is the buffer size and lparam the buffer.
LRESULT text_reply(const QString& text, UINT message, WPARAM wparam, LPARAM lparam)
{
    std::string s = Ui_text(text);
    if (message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(s.size());
    return Ui_copy_text(s, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
}

QString item_text(LPCSTR text) { return text ? Ui_qtext(text) : QString(); }

// For the wide messages: their structures are read through the narrow declarations, so the text
// pointer arrives with the wrong type and is taken here as wchar_t. Null gives an empty string, as
// in item_text.
QString wide_text(const void* text)
{
    return text ? QString::fromWCharArray(static_cast<const wchar_t*>(text)) : QString();
}

// A missing buffer or a size of zero or less copies nothing, so a query may ask for other fields
// without supplying room for text.
void copy_out(const QString& text, LPSTR buffer, int max_count)
{
    if (buffer && max_count > 0)
        Ui_copy_text(Ui_text(text), buffer, max_count);
}

// Dialogs.
class CDialogWidget : public TWindowWidget<QWidget>
{
public:
    explicit CDialogWidget(QWidget* parent) : TWindowWidget<QWidget>(parent) {}
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        // Closing is passed on as a click on Cancel, and the dialog procedure decides what
        // happens; nothing is destroyed here. When the dialog has no IDCANCEL control, the command
        // carries a null handle.
        case WM_CLOSE:
            SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
            return 0;
        case DM_GETDEFID:
            // The default button is found by its current style bits, so a BM_SETSTYLE that moves
            // BS_DEFPUSHBUTTON to another button changes the answer. The first such child in Z
            // order wins, and IDOK is the answer when there is none.
            for (HWND child = GetWindow(h, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (child->class_name == WC_BUTTON && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELONG(child->id, 0x534B);
            return MAKELONG(IDOK, 0x534B);
        case WM_INITDIALOG: return TRUE;
        // The dialog's record owns its font, which is deleted with the last message, after the
        // child controls have had their use of it. Clearing the pointer keeps a repeated message
        // from deleting it twice.
        case WM_NCDESTROY:
            if (h->dialog && h->dialog->font)
            {
                DeleteObject(h->dialog->font);
                h->dialog->font = nullptr;
            }
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};

// Buttons.
template <class Base>
class TButtonWidget : public TWindowWidget<Base>
{
public:
    explicit TButtonWidget(QWidget* parent) : TWindowWidget<Base>(parent)
    {
        // Qt would make all radio buttons of one parent a single exclusive group, and would refuse
        // to uncheck the checked one. With that off, BM_SETCHECK can clear any button, and
        // clicked() keeps the groups that WS_GROUP marks.
        if constexpr (!std::is_same_v<Base, QPushButton>)
            this->setAutoExclusive(false);
        // Qt emits clicked for the user's clicks and for click(), but not for setChecked. So
        // BM_CLICK notifies the parent and BM_SETCHECK stays silent.
        QObject::connect(this, &QAbstractButton::clicked, [this] { clicked(); });
    }

    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = this->Hwnd();
        switch (message)
        {
        case BM_GETCHECK:
            if (!this->isCheckable())
                return BST_UNCHECKED;
            // The partial state has to be tested first, because isChecked() is also true for a
            // partly checked box.
            if constexpr (std::is_same_v<Base, QCheckBox>)
                return this->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : this->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            return this->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if constexpr (std::is_same_v<Base, QCheckBox>)
            {
                // Only a check box has a third state. Once set to it, the box stays tristate, and
                // the user's clicks then step through all three states.
                if (wparam == BST_INDETERMINATE)
                {
                    this->setTristate(true);
                    this->setCheckState(Qt::PartiallyChecked);
                    return 0;
                }
            }
            // Any value but BST_CHECKED clears the button, and for a radio button that includes
            // BST_INDETERMINATE. Push buttons are not checkable and ignore the message.
            if (this->isCheckable())
                this->setChecked(wparam == BST_CHECKED);
            return 0;
        case BM_GETSTATE:
            return (this->isCheckable() && this->isChecked() ? BST_CHECKED : 0) | (this->isDown() ? BST_PUSHED : 0) |
                   (this->hasFocus() ? BST_FOCUS : 0);
        case BM_SETSTATE: this->setDown(wparam != 0); return 0;
        case BM_CLICK: this->click(); return 0;
        case BM_SETSTYLE:
            // Only the low word, which holds the button's own styles, is replaced; the WS_ bits
            // above it stay. For example 0x50010001 with wparam 0 becomes 0x50010000. The Qt
            // widget behind the handle was chosen at creation and does not change with the style.
            h->style = (h->style & ~0xFFFFu) | static_cast<DWORD>(wparam & 0xFFFF);
            if (lparam)
                this->update();
            return 0;
        case WM_SETTEXT:
            // The default procedure runs first, because the label is then taken from h->text. The
            // '&' marks stay in the string, as Qt buttons read them as mnemonics in the same way.
            Ui_default_proc(h, message, wparam, lparam);
            this->setText(Ui_qtext(h->text.c_str()));
            return TRUE;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

    void Paint_class(QEvent* event) override
    {
        HWND h = this->Hwnd();
        // An owner-drawn button is painted by its parent alone: the pressed and disabled states go
        // along in the item, and Qt's own painting is skipped. Without a parent nothing is drawn.
        if ((h->style & BS_TYPEMASK) == BS_OWNERDRAW)
        {
            HWND parent = Ui_parent_of(h);
            if (!parent)
                return;
            HDC dc = GetDC(h);
            DRAWITEMSTRUCT item{ODT_BUTTON, h->id, 0, ODA_DRAWENTIRE,
                                static_cast<UINT>((this->isDown() ? ODS_SELECTED : 0) | (this->isEnabled() ? 0 : ODS_DISABLED)),
                                h, dc, Ui_rect(this->rect()), 0};
            SendMessageA(parent, WM_DRAWITEM, h->id, reinterpret_cast<LPARAM>(&item));
            ReleaseDC(h, dc);
            return;
        }
        // Check boxes and radio buttons ask the parent for static colours before Qt draws them.
        // Push buttons keep the colours of the style.
        if constexpr (!std::is_same_v<Base, QPushButton>)
            Ui_paint_ctlcolor(h, WM_CTLCOLORSTATIC);
        this->Base_event(event);
    }

private:
    // Runs after Qt has changed the button's state. For an auto radio button it first settles the
    // group, then notifies, so a parent that reads the checks in its BN_CLICKED handler sees the
    // final ones. Nothing uses the window after the notification, which may destroy it.
    void clicked()
    {
        HWND h = this->Hwnd();
        if constexpr (std::is_same_v<Base, QRadioButton>)
        {
            // Auto radio buttons are exclusive within their group: from the WS_GROUP button
            // down the Z order to the next one.
            if ((h->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            {
                // With Qt's exclusivity off, a click on a checked radio button would uncheck it,
                // so the check is put back here.
                this->setChecked(true);
                HWND parent = Ui_parent_of(h);
                std::vector<HWND> group;
                for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
                {
                    // Children are gathered until a WS_GROUP one starts a new group. With A(group)
                    // B C D(group) E, a click on C stops at D with A, B, C collected; a click on E
                    // drops those three at D and runs to the end with D, E. Children before the
                    // first WS_GROUP form a group of their own.
                    if (c->style & WS_GROUP)
                    {
                        if (std::find(group.begin(), group.end(), h) != group.end())
                            break;
                        group.clear();
                    }
                    group.push_back(c);
                }
                // The group may hold labels, edits or other kinds of button as well, so only auto
                // radio buttons are unchecked. BM_SETCHECK sends no click, so the parent hears of
                // the clicked button alone.
                for (HWND c : group)
                    if (c != h && c->class_name == WC_BUTTON && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        Ui_notify_parent(h, BN_CLICKED);
    }
};

class CGroupWidget : public TWindowWidget<QGroupBox>
{
public:
    explicit CGroupWidget(QWidget* parent) : TWindowWidget<QGroupBox>(parent)
    {
        // A group box is a sibling of the controls it surrounds, not their parent. Without this
        // attribute its frame could take the clicks meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        // The default procedure handles the message before the title is read, because setTitle
        // takes its text from h->text.
        LRESULT r = Ui_default_proc(Hwnd(), message, wparam, lparam);
        if (message == WM_SETTEXT)
            setTitle(Ui_qtext(Hwnd()->text.c_str()));
        return r;
    }
    void Paint_class(QEvent* event) override
    {
        Ui_paint_ctlcolor(Hwnd(), WM_CTLCOLORSTATIC);
        Base_event(event);
    }
};

// Statics.
class CStaticWidget : public TWindowWidget<QLabel>
{
public:
    explicit CStaticWidget(QWidget* parent) : TWindowWidget<QLabel>(parent)
    {
        // Labels let the mouse through to what lies below them. Plain text format keeps QLabel
        // from taking a text such as "<b>" for markup.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setTextFormat(Qt::PlainText);
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
            apply_style();
            return 0;
        case WM_SETTEXT:
            Ui_default_proc(h, message, wparam, lparam);
            setText(plain_label(h->text));
            return TRUE;
        // The control keeps the handle so that it can hand it back, but does not own it: the
        // caller gets the former one as the answer and remains in charge of deleting both. The
        // label shows a pixmap made from the image now, so a bitmap drawn on later has to be set
        // again. Null, or an object of another type, clears the label.
        case STM_SETIMAGE:
        {
            HGDIOBJ old = m_image;
            m_image = reinterpret_cast<HGDIOBJ>(lparam);
            if (m_image && m_image->type == 7)
                setPixmap(QPixmap::fromImage(m_image->image));
            else
                clear();
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE: return reinterpret_cast<LRESULT>(m_image);
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
    void Paint_class(QEvent* event) override
    {
        Ui_paint_ctlcolor(Hwnd(), WM_CTLCOLORSTATIC);
        Base_event(event);
    }

private:
    // Turns the style bits into Qt's alignment, at creation and after each style change. Types
    // that are neither centred nor right count as left, and SS_CENTERIMAGE centres vertically.
    void apply_style()
    {
        DWORD type = Hwnd()->style & SS_TYPEMASK;
        Qt::Alignment align = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(align | ((Hwnd()->style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        // The types up to SS_RIGHT are the left, centred and right texts that break into lines;
        // those with higher values keep to one line.
        setWordWrap(type <= SS_RIGHT);
    }
    // The handle last set by STM_SETIMAGE; not owned.
    HGDIOBJ m_image = nullptr;
};

// Edits.
class CLineEditWidget : public TWindowWidget<QLineEdit>
{
public:
    explicit CLineEditWidget(QWidget* parent) : TWindowWidget<QLineEdit>(parent)
    {
        // textChanged comes for typing and for setText alike, so EN_CHANGE follows both. A parent
        // that sets the text from its EN_CHANGE handler is therefore called again.
        connect(this, &QLineEdit::textChanged, [this] { Ui_notify_parent(Hwnd(), EN_CHANGE); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
            // These settings are read again from the style bits on WM_STYLECHANGED, so a message
            // that alters one of them must also keep the bit up to date, as EM_SETREADONLY does.
            setReadOnly(h->style & ES_READONLY);
            setEchoMode((h->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
            setAlignment((h->style & ES_CENTER) ? Qt::AlignHCenter : (h->style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
            setFrame((h->style & WS_BORDER) || (h->ex_style & WS_EX_CLIENTEDGE));
            return 0;
        case WM_SETTEXT:
        {
            QString t = Ui_qtext(lparam ? reinterpret_cast<LPCSTR>(lparam) : "");
            // Qt emits nothing when the text stays the same, so the notification is sent by hand:
            // a parent hears of WM_SETTEXT even when it changes nothing.
            if (t == text())
                Ui_notify_parent(h, EN_CHANGE);
            else
                setText(t);
            return TRUE;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return text_reply(text(), message, wparam, lparam);
        // A negative start removes the selection, and a negative end means the end of the text;
        // both are held to the length. In a text of 10 characters, (0, -1) selects all 10, and (4,
        // 50) selects 6 from position 4.
        case EM_SETSEL:
            if (static_cast<int>(wparam) < 0)
                deselect();
            else
            {
                int end = static_cast<int>(lparam) < 0 ? static_cast<int>(text().size()) : std::min<int>(static_cast<int>(lparam), static_cast<int>(text().size()));
                int start = std::min<int>(static_cast<int>(wparam), static_cast<int>(text().size()));
                setSelection(start, end - start);
            }
            return 0;
        case EM_GETSEL:
        {
            // Without a selection, start and end are both the caret position. With characters 4 to
            // 9 selected the start is 4 and the length 6, so the answer packs 4 and 10, in 16 bits
            // each.
            int start = hasSelectedText() ? selectionStart() : cursorPosition();
            int end = start + static_cast<int>(selectedText().size());
            return MAKELONG(start, end);
        }
        case EM_REPLACESEL: insert(Ui_qtext(reinterpret_cast<LPCSTR>(lparam))); return 0;
        case EM_SETREADONLY:
            setReadOnly(wparam != 0);
            // The style bit follows the state, otherwise the next WM_STYLECHANGED would set the
            // edit back to what the old bit says.
            h->style = wparam ? (h->style | ES_READONLY) : (h->style & ~ES_READONLY);
            return TRUE;
        // Zero stands for the largest limit, which is also the length Qt gives a new line edit.
        case EM_LIMITTEXT: setMaxLength(wparam ? static_cast<int>(wparam) : 32767); return 0;
        case EM_GETLINECOUNT: return 1;
        case EM_SCROLLCARET: return TRUE;
        // Until EM_SETRECT has given a rectangle, left and right are both zero and the whole
        // client area is the answer.
        case EM_GETRECT:
            *reinterpret_cast<RECT*>(lparam) = m_format.left || m_format.right ? m_format : Ui_rect(rect());
            return 0;
        case EM_SETRECT:
            if (lparam)
            {
                m_format = *reinterpret_cast<RECT*>(lparam);
                // Qt takes margins, so right and bottom are turned into distances from the far
                // edges: in an edit of 200 by 24, the rectangle 4, 2, 190, 22 gives margins 4, 2,
                // 10, 2. They are worked out for the size at this moment, and a later resize keeps
                // the margins, not the rectangle.
                setTextMargins(static_cast<int>(m_format.left), static_cast<int>(m_format.top),
                               width() - static_cast<int>(m_format.right), height() - static_cast<int>(m_format.bottom));
            }
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

private:
    // The formatting rectangle as last set, all zero until then.
    RECT m_format{};
};

// Qt's editors hold "\n" between lines where Win32 callers pass "\r\n". Null counts as an empty
// text.
QString to_qt_lines(LPCSTR text)
{
    QString s = Ui_qtext(text ? text : "");
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// Expects text with bare "\n", as toPlainText returns it; a text that already holds "\r\n" would
// come out with a second "\r".
QString to_windows_lines(QString s)
{
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

// The multi-line edit. Callers see text, lengths and positions in terms of "\r\n", while Qt counts
// a line end as one character, so whatever crosses this class is converted: text by the two
// functions above, positions by qt_position.
class CTextEditWidget : public TWindowWidget<QPlainTextEdit>
{
public:
    explicit CTextEditWidget(QWidget* parent) : TWindowWidget<QPlainTextEdit>(parent)
    {
        connect(this, &QPlainTextEdit::textChanged, [this] { Ui_notify_parent(Hwnd(), EN_CHANGE); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
            setReadOnly(h->style & ES_READONLY);
            setVerticalScrollBarPolicy((h->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            setHorizontalScrollBarPolicy((h->style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // Lines that may run on sideways are not wrapped; without either horizontal style they
            // break at the width of the control.
            setLineWrapMode((h->style & (WS_HSCROLL | ES_AUTOHSCROLL)) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            return 0;
        case WM_SETTEXT:
        {
            QString t = to_qt_lines(reinterpret_cast<LPCSTR>(lparam));
            // The comparison is made after the line ends are converted, so the same text counts as
            // unchanged. It is then left alone, with its caret and undo history, which
            // setPlainText would reset, and only the notification is sent.
            if (t == toPlainText())
                Ui_notify_parent(h, EN_CHANGE);
            else
                setPlainText(t);
            return TRUE;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return text_reply(to_windows_lines(toPlainText()), message, wparam, lparam);
        case EM_SETSEL:
        {
            QTextCursor c = textCursor();
            // The limits are held against the "\r\n" length, since the caller counts that way. For
            // "ab\r\ncd" it is 6, although Qt holds 5 characters.
            int length = static_cast<int>(to_windows_lines(toPlainText()).size());
            int start = static_cast<int>(wparam) < 0 ? -1 : std::min<int>(static_cast<int>(wparam), length);
            int end = static_cast<int>(lparam) < 0 ? length : std::min<int>(static_cast<int>(lparam), length);
            // A negative start drops the selection and leaves the caret where it is.
            if (start < 0)
                c.clearSelection();
            else
            {
                // The first call puts the anchor at the start and the second moves the caret to
                // the end. textCursor() returned a copy, so nothing shows until setTextCursor
                // hands it back.
                c.setPosition(qt_position(start));
                c.setPosition(qt_position(end), QTextCursor::KeepAnchor);
            }
            setTextCursor(c);
            return 0;
        }
        case EM_SCROLLCARET: ensureCursorVisible(); return TRUE;
        case EM_REPLACESEL: insertPlainText(to_qt_lines(reinterpret_cast<LPCSTR>(lparam))); return 0;
        case EM_SETREADONLY:
            setReadOnly(wparam != 0);
            h->style = wparam ? (h->style | ES_READONLY) : (h->style & ~ES_READONLY);
            return TRUE;
        case EM_GETLINECOUNT: return document()->blockCount();
        // Accepted without effect: a multi-line edit has no length limit here.
        case EM_LIMITTEXT: return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

private:
    // A character position of the "\r\n" text as a position of Qt's "\n" text.
    int qt_position(int windows_position)
    {
        QString t = toPlainText();
        int pos = 0, w = 0;
        while (pos < t.size() && w < windows_position)
        {
            w += t[pos] == '\n' ? 2 : 1;
            ++pos;
        }
        return pos;
    }
};

// Combo boxes.
class CComboWidget : public TWindowWidget<QComboBox>
{
public:
    explicit CComboWidget(QWidget* parent) : TWindowWidget<QComboBox>(parent)
    {
        // activated comes when the user picks an item, even the one already shown, and not for
        // setCurrentIndex. So CB_SETCURSEL and CB_SELECTSTRING do not notify the parent.
        connect(this, QOverload<int>::of(&QComboBox::activated), [this](int) { Ui_notify_parent(Hwnd(), CBN_SELCHANGE); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        int index = static_cast<int>(wparam);
        switch (message)
        {
        // The low two bits hold the kind of combo box. Only the drop-down list, where the user
        // picks and cannot type, is left without an edit field.
        case WM_CREATE: setEditable((h->style & 3) == CBS_DROPDOWN || (h->style & 3) == CBS_SIMPLE); return 0;
        case CB_ADDSTRING:
        {
            QString t = item_text(reinterpret_cast<LPCSTR>(lparam));
            int at = count();
            // A sorted list is searched from the top for the first item that compares greater,
            // ignoring case, so equal texts keep the order they were added in: "Banana" added to
            // "Apple", "pear" goes to index 1. This relies on the items already being in order;
            // CB_INSERTSTRING places its item without looking at the sorting.
            if (h->style & CBS_SORT)
                for (at = 0; at < count() && QString::compare(itemText(at), t, Qt::CaseInsensitive) <= 0; ++at) {}
            insertItem(at, t);
            return at;
        }
        case CB_INSERTSTRING:
        {
            // An index below zero or past the end appends, so -1 is the usual way to add at the
            // end.
            int at = index < 0 || index > count() ? count() : index;
            insertItem(at, item_text(reinterpret_cast<LPCSTR>(lparam)));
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
            // An index such as -1 clears the selection, and the answer is CB_ERR even though that
            // was what the caller wanted.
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
            // The message carries no buffer size, so the caller has to ask CB_GETLBTEXTLEN first
            // and provide room for the ending zero too. The bound of 1 << 20 says nothing about
            // the real buffer.
            copy_out(itemText(index), reinterpret_cast<LPSTR>(lparam), 1 << 20);
            return static_cast<LRESULT>(Ui_text(itemText(index)).size());
        case CB_GETLBTEXTLEN:
            return index < 0 || index >= count() ? CB_ERR : static_cast<LRESULT>(Ui_text(itemText(index)).size());
        // Item data is kept as a 64-bit integer so that a pointer fits. An item whose data was
        // never set answers 0.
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
            QString t = item_text(reinterpret_cast<LPCSTR>(lparam));
            int n = count();
            for (int k = 0; k < n; ++k)
            {
                // The search starts after the given index and wraps, so that item itself comes
                // last: with 5 items and index 3 the order is 4, 0, 1, 2, 3, and index -1 starts
                // at the top. An empty list never enters the loop.
                int i = (index + 1 + k) % std::max(n, 1);
                // Only CB_FINDSTRINGEXACT compares the whole text; the other two take the first
                // item that begins with it. Case is ignored in both.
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
            Ui_default_proc(h, message, wparam, lparam);
            // Only an editable combo can show a text that is not among its items. With a plain
            // list the selection stays as it is, and WM_GETTEXT goes on answering with the
            // selected item.
            if (isEditable())
                setEditText(Ui_qtext(h->text.c_str()));
            return TRUE;
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return text_reply(currentText(), message, wparam, lparam);
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};

// Trackbars.
class CThumbStyle : public QProxyStyle
{
public:
    // Zero leaves the sizes to the underlying style.
    int thumb_length = 0;
    // The Win32 thumb length is measured across the track, which Qt calls the slider's thickness;
    // Qt's own slider length runs along the track. A length of 20 thus gives a handle 10 along the
    // track and 20 across.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (thumb_length > 0 && metric == PM_SliderLength)
            return thumb_length / 2;
        if (thumb_length > 0 && metric == PM_SliderThickness)
            return thumb_length;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class CTrackbarWidget : public TWindowWidget<QSlider>
{
public:
    explicit CTrackbarWidget(QWidget* parent) : TWindowWidget<QSlider>(parent)
    {
        setRange(0, 100);
        setPageStep(20);
        setSingleStep(1);
        // actionTriggered is emitted for the user's actions and not for setValue, so TBM_SETPOS
        // does not send a scroll message back to the parent. The end of a drag comes separately
        // from sliderReleased.
        connect(this, &QAbstractSlider::actionTriggered, [this](int action) { scrolled(action); });
        connect(this, &QAbstractSlider::sliderReleased, [this] { notify(TB_ENDTRACK); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
            setOrientation((h->style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal);
            setTickPosition((h->style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
            return 0;
        // While actionTriggered runs, Qt has moved the slider position but not yet the value. A
        // parent that asks for the position from its scroll handler would get the old one from
        // value().
        case TBM_GETPOS: return sliderPosition();
        case TBM_SETPOS: setValue(static_cast<int>(lparam)); return 0;
        case TBM_GETRANGEMIN: return minimum();
        case TBM_GETRANGEMAX: return maximum();
        // Minimum and maximum come packed in 16 bits each. The casts to short keep the sign, so a
        // low word of 0xFFF6 is read as -10.
        case TBM_SETRANGE: setRange(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))); return 0;
        case TBM_SETRANGEMIN: setMinimum(static_cast<int>(lparam)); return 0;
        case TBM_SETRANGEMAX: setMaximum(static_cast<int>(lparam)); return 0;
        case TBM_SETPAGESIZE: { int old = pageStep(); setPageStep(static_cast<int>(lparam)); return old; }
        case TBM_SETLINESIZE: { int old = singleStep(); setSingleStep(static_cast<int>(lparam)); return old; }
        case TBM_SETTICFREQ: setTickInterval(static_cast<int>(wparam)); return 0;
        case TBM_SETTHUMBLENGTH:
            // The style is made on first use and kept for later changes of the length. setStyle
            // does not take ownership, so m_style must hold it for as long as the slider uses it.
            if (!m_style)
            {
                m_style = std::make_unique<CThumbStyle>();
                setStyle(m_style.get());
            }
            m_style->thumb_length = static_cast<int>(wparam);
            update();
            return 0;
        case TBM_GETTHUMBLENGTH: return m_style ? m_style->thumb_length : style()->pixelMetric(QStyle::PM_SliderThickness);
        case TBM_GETTHUMBRECT:
            if (lparam)
                *reinterpret_cast<RECT*>(lparam) = Ui_rect(thumb_rect());
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
    // The parent is offered the painting first, through NM_CUSTOMDRAW before anything is drawn. If
    // it answers CDRF_SKIPDEFAULT, what it drew is the whole picture; otherwise Qt paints over
    // what it left.
    void Paint_class(QEvent* event) override
    {
        HWND h = Hwnd();
        HDC dc = GetDC(h);
        NMCUSTOMDRAW draw{};
        draw.hdr.code = NM_CUSTOMDRAW;
        draw.dwDrawStage = CDDS_PREPAINT;
        draw.hdc = dc;
        draw.rc = Ui_rect(rect());
        LRESULT answer = Ui_notify(h, &draw.hdr);
        ReleaseDC(h, dc);
        // The handler may have destroyed the trackbar, so the window is tested before its painter
        // is touched.
        if (!IsWindow(h) || (answer & CDRF_SKIPDEFAULT))
            return;
        // The DC's painter has to end before Qt opens its own on the same widget.
        h->painter.reset();
        Base_event(event);
    }

private:
    // With a length set, the handle is worked out from the position instead of being taken from
    // the style. In a trackbar of 210 by 30 with length 20 and range 0 to 100, the thumb is 10
    // wide and has 200 to travel; position 50 puts it at x 100, y 5, with size 10 by 20.
    QRect thumb_rect()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        QRect r = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (m_style && m_style->thumb_length > 0)
        {
            int length = m_style->thumb_length, thumb = length / 2;
            if (orientation() == Qt::Horizontal)
            {
                int x = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), width() - thumb);
                r = QRect(x, (height() - length) / 2, thumb, length);
            }
            else
            {
                int y = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), height() - thumb);
                r = QRect((width() - length) / 2, y, length, thumb);
            }
        }
        return r;
    }
    void scrolled(int action)
    {
        // Whatever is not a step, a page or a jump to an end is a movement of the thumb, so that
        // is the starting value.
        UINT code = TB_THUMBTRACK;
        switch (action)
        {
        case SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case SliderSingleStepSub: code = TB_LINEUP; break;
        case SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case SliderPageStepSub: code = TB_PAGEUP; break;
        case SliderToMinimum: code = TB_TOP; break;
        case SliderToMaximum: code = TB_BOTTOM; break;
        default: break;
        }
        notify(code);
        // A step or a page is complete at once, so its end is reported straight away. During a
        // drag TB_ENDTRACK must wait until the thumb is let go, and sliderReleased sends it then.
        if (code != TB_THUMBTRACK)
            notify(TB_ENDTRACK);
    }
    // Sends the scroll message that fits the orientation. The position goes along for the thumb
    // codes only, cut to 16 bits; for the others the high word is 0, and the parent has to ask
    // with TBM_GETPOS.
    void notify(UINT code)
    {
        HWND h = Hwnd();
        if (HWND parent = Ui_parent_of(h))
            SendMessageA(parent, orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL,
                         MAKEWPARAM(code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? sliderPosition() : 0),
                         reinterpret_cast<LPARAM>(h));
    }
    // Null until TBM_SETTHUMBLENGTH first arrives.
    std::unique_ptr<CThumbStyle> m_style;
};

// Up-down controls.
class CUpDownWidget : public TWindowWidget<QWidget>
{
public:
    explicit CUpDownWidget(QWidget* parent) : TWindowWidget<QWidget>(parent)
    {
        m_up = new QToolButton(this);  // children of the widget
        m_down = new QToolButton(this);
        m_up->setArrowType(Qt::UpArrow);
        m_down->setArrowType(Qt::DownArrow);
        for (QToolButton* b : {m_up, m_down})
        {
            // Auto-repeat makes Qt emit clicked again and again while an arrow is held, so each
            // repeat is one more step(). Without focus of their own, the arrows leave the keyboard
            // in the buddy edit.
            b->setAutoRepeat(true);
            b->setFocusPolicy(Qt::NoFocus);
        }
        connect(m_up, &QToolButton::clicked, [this] { step(+1); });
        connect(m_down, &QToolButton::clicked, [this] { step(-1); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
            // The automatic buddy is the window just before this one in Z order, so the edit has
            // to be created right before its up-down control.
            if (h->style & UDS_AUTOBUDDY)
                set_buddy(GetWindow(h, GW_HWNDPREV));
            return 0;
        case WM_SIZE: layout_arrows(); return 0;
        case UDM_SETBUDDY: { HWND old = m_buddy; set_buddy(reinterpret_cast<HWND>(wparam)); return reinterpret_cast<LRESULT>(old); }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(IsWindow(m_buddy) ? m_buddy : nullptr);
        // The low word is the upper end and the high word the lower one, both signed. set_pos then
        // brings the current position into the new range and writes it to the buddy. The lower end
        // may be the greater number, which turns the direction of the arrows round.
        case UDM_SETRANGE: m_upper = static_cast<short>(LOWORD(lparam)); m_lower = static_cast<short>(HIWORD(lparam)); set_pos(m_pos); return 0;
        case UDM_GETRANGE: return MAKELONG(m_upper, m_lower);
        case UDM_SETRANGE32: m_lower = static_cast<int>(wparam); m_upper = static_cast<int>(lparam); set_pos(m_pos); return 0;
        case UDM_GETRANGE32:
            if (wparam) *reinterpret_cast<int*>(wparam) = m_lower;
            if (lparam) *reinterpret_cast<int*>(lparam) = m_upper;
            return 0;
        case UDM_SETPOS: { int old = m_pos; set_pos(static_cast<short>(LOWORD(lparam))); return old; }
        case UDM_SETPOS32: { int old = m_pos; set_pos(static_cast<int>(lparam)); return old; }
        case UDM_GETPOS:
        {
            // The user may have typed since the last step, so the buddy is read first. When its
            // text is no number, the high word is 1 and the low word still holds the last valid
            // position.
            bool ok = read_buddy();
            return MAKELONG(static_cast<WORD>(m_pos), ok ? 0 : 1);
        }
        case UDM_GETPOS32:
        {
            bool ok = read_buddy();
            if (lparam)
                *reinterpret_cast<BOOL*>(lparam) = ok ? FALSE : TRUE;
            return m_pos;
        }
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

protected:
    // Installed on the buddy's widget, so the arrow keys typed in the edit step the number.
    // Returning true keeps the key from the edit; any other event goes through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && (Hwnd()->style & UDS_ARROWKEYS) && IsWindow(m_buddy) && watched == m_buddy->widget)
        {
            int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down)
            {
                step(key == Qt::Key_Up ? +1 : -1);
                return true;
            }
        }
        return false;
    }

private:
    void layout_arrows()
    {
        // The lower arrow takes the rest of the height, so an odd pixel is not lost: 21 is split
        // into 10 and 11.
        int half = height() / 2;
        m_up->setGeometry(0, 0, width(), half);
        m_down->setGeometry(0, half, width(), height() - half);
    }
    // Moves the key filter from the old buddy to the new one, then docks the control at the side
    // its style names. A null or dead handle just leaves it without a buddy.
    void set_buddy(HWND buddy)
    {
        if (IsWindow(m_buddy))
            m_buddy->widget->removeEventFilter(this);
        m_buddy = IsWindow(buddy) ? buddy : nullptr;
        if (!m_buddy)
            return;
        m_buddy->widget->installEventFilter(this);
        HWND h = Hwnd();
        if (h->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))
        {
            QRect b = m_buddy->widget->geometry();
            int w = width();
            if (h->style & UDS_ALIGNRIGHT)
            {
                // The buddy gives up the width the arrows need. With an edit at 10, 100 wide, and
                // arrows 16 wide, the edit shrinks to 84 and the arrows start at 94.
                // QRect::right() is the last pixel inside, 109 here, hence the + 1.
                m_buddy->widget->resize(std::max(b.width() - w, 0), b.height());
                setGeometry(b.right() + 1 - w, b.top(), w, b.height());
            }
            else
            {
                m_buddy->widget->setGeometry(b.left() + w, b.top(), std::max(b.width() - w, 0), b.height());
                setGeometry(b.left(), b.top(), w, b.height());
            }
        }
    }
    // Takes the number in the buddy as the position and returns false when there is none to take.
    // Without a buddy, or without UDS_SETBUDDYINT, the control's own position counts and the
    // answer is true. The text in the edit is left as typed: with a range of 0 to 100, "250" gives
    // position 100 and still reads "250".
    bool read_buddy()
    {
        if (!IsWindow(m_buddy) || !(Hwnd()->style & UDS_SETBUDDYINT))
            return true;
        char text[64] = {};
        GetWindowTextA(m_buddy, text, sizeof text);
        std::string s(text);
        // Thousands separators are dropped, so "1,250" is read as 1250. The whole remaining text
        // must be a number: strtol stops at the 'a' of "12a", and the text is refused.
        s.erase(std::remove(s.begin(), s.end(), ','), s.end());
        char* end = nullptr;
        long value = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || !end || *end != '\0')
            return false;  // the position stays the last valid one
        m_pos = clamp(static_cast<int>(value));
        return true;
    }
    int clamp(int pos) const
    {
        // The ends are put in order first, because std::clamp needs the smaller one first and a
        // range may run downwards, as the default one does.
        int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
        return std::clamp(pos, lo, hi);
    }
    // Writes the number to the buddy even when the position stays the same, so a buddy edit sends
    // its parent EN_CHANGE each time.
    void set_pos(int pos)
    {
        m_pos = clamp(pos);
        if (IsWindow(m_buddy) && (Hwnd()->style & UDS_SETBUDDYINT))
            SetWindowTextA(m_buddy, std::to_string(m_pos).c_str());
    }
    // One step by an arrow or an arrow key. It starts from what the buddy shows, asks the parent,
    // and then moves; direction +1 goes towards the upper end. With the default range from 100
    // down to 0 that means a delta of -1, so position 5 becomes 4.
    void step(int direction)
    {
        HWND h = Hwnd();
        read_buddy();
        int delta = (m_upper >= m_lower ? 1 : -1) * direction;
        NMUPDOWN change{};
        change.hdr.code = UDN_DELTAPOS;
        change.iPos = m_pos;
        change.iDelta = delta;
        if (Ui_notify(h, &change.hdr) || !IsWindow(h))
            return;  // the parent refused the change
        // The delta is read back from the structure, so a parent may change the step, for example
        // to 10, instead of refusing it.
        int target = m_pos + change.iDelta;
        int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
        // With UDS_WRAP a step past one end lands on the other: in 0 to 100, going up from 100
        // gives 101 and so 0. Without it set_pos holds the target at the end.
        if ((h->style & UDS_WRAP) && (target < lo || target > hi))
            target = target < lo ? hi : lo;
        set_pos(target);
        // Sent after the position and the buddy's text are set, so the handler reads the new
        // number. The UDM_SETPOS messages do not come this way and send no scroll message.
        if (HWND parent = Ui_parent_of(h))
            SendMessageA(parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, m_pos), reinterpret_cast<LPARAM>(h));
    }
    QToolButton* m_up;
    QToolButton* m_down;
    // Not owned. The buddy can be destroyed at any time without word to this control, so each use
    // is preceded by IsWindow.
    HWND m_buddy = nullptr;
    int m_lower = 100, m_upper = 0, m_pos = 0;  // the control's own default range
};

// Progress bars.
class CProgressWidget : public TWindowWidget<QProgressBar>
{
public:
    explicit CProgressWidget(QWidget* parent) : TWindowWidget<QProgressBar>(parent)
    {
        setTextVisible(false);
        setRange(0, 100);
        // A new QProgressBar stands below its minimum to mark that it has not started. PBM_GETPOS
        // should answer 0 from the start, so the value is set.
        setValue(0);
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        // Taken before the message acts, since the messages that move the bar answer with the
        // former position.
        int old = value();
        switch (message)
        {
        // The answer is the former range, packed, so it has to be read before setRange. Both words
        // are unsigned here; PBM_SETRANGE32 is the way to a negative end.
        case PBM_SETRANGE: { LRESULT r = MAKELONG(minimum(), maximum()); setRange(LOWORD(lparam), HIWORD(lparam)); return r; }
        case PBM_SETRANGE32: { LRESULT r = MAKELONG(minimum(), maximum()); setRange(static_cast<int>(wparam), static_cast<int>(lparam)); return r; }
        case PBM_GETRANGE:
            if (lparam)
                *reinterpret_cast<PBRANGE*>(lparam) = {minimum(), maximum()};
            return wparam ? minimum() : maximum();
        // QProgressBar ignores a value outside its range, so without the clamp a position past the
        // end would leave the bar where it was.
        case PBM_SETPOS: setValue(std::clamp(static_cast<int>(wparam), minimum(), maximum())); return old;
        case PBM_DELTAPOS: setValue(std::clamp(old + static_cast<int>(wparam), minimum(), maximum())); return old;
        case PBM_SETSTEP: { int s = m_step; m_step = static_cast<int>(wparam); return s; }
        case PBM_STEPIT:
        {
            int next = old + m_step;
            // In a range of 0 to 100, a step of 10 from 95 gives 105, which is 5 too far and so
            // becomes 5. The clamp below catches steps larger than the whole range.
            if (next > maximum())
                next = minimum() + (next - maximum());  // wraps as the control does
            setValue(std::clamp(next, minimum(), maximum()));
            return old;
        }
        case PBM_GETPOS: return old;
        default: return Ui_default_proc(Hwnd(), message, wparam, lparam);
        }
    }

private:
    int m_step = 10;
};

// Headers and list views.
class CListViewWidget;

// The header of a list view. It keeps only the format of each column; titles and widths live in
// the tree widget that is its parent. The size of formats is the number of columns callers see, so
// columns have to be added through HDM_INSERTITEM to keep the two in step.
class CHeaderWidget : public TWindowWidget<QHeaderView>
{
public:
    explicit CHeaderWidget(QWidget* parent) : TWindowWidget<QHeaderView>(Qt::Horizontal, parent) {}
    // One entry for each column, in column order.
    std::vector<int> formats;
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override;
    QTreeWidget* tree() { return qobject_cast<QTreeWidget*>(parentWidget()); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int index) const override
    {
        // Qt declares this method const, while the window handle and the messages sent with it are
        // not.
        auto* self = const_cast<CHeaderWidget*>(this);
        HWND h = self->Hwnd();
        if (index < static_cast<int>(formats.size()) && (formats[static_cast<size_t>(index)] & HDF_OWNERDRAW))
        {
            HWND parent = Ui_parent_of(h);
            if (!parent)
                return;
            // Qt is already painting with this painter, so the DC is made from it instead of from
            // the window. The parent may change pen, font or clipping while it draws; save and
            // restore keep that from the sections that follow.
            painter->save();
            HDC dc = Ui_dc_for_painter(painter);
            DRAWITEMSTRUCT item{ODT_HEADER, h->id, static_cast<UINT>(index), ODA_DRAWENTIRE, 0, h, dc, Ui_rect(rect), 0};
            SendMessageA(parent, WM_DRAWITEM, h->id, reinterpret_cast<LPARAM>(&item));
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
    case WM_STYLECHANGED: setSectionsClickable((h->style & HDS_BUTTONS) != 0); return 0;
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(formats.size());
    case HDM_INSERTITEMA:
    case HDM_INSERTITEMW:
    {
        auto* item = reinterpret_cast<const HDITEMA*>(lparam);
        if (!t || !item)
            return -1;
        int n = static_cast<int>(formats.size());
        // An index below zero or past the last column appends.
        int at = index < 0 || index > n ? n : index;
        // The wide structure differs from the narrow one only in the type of its text pointer, so
        // the other fields are read the same way for both.
        QString text = (item->mask & HDI_TEXT) ? (message == HDM_INSERTITEMW ? wide_text(item->pszText) : item_text(item->pszText)) : QString();
        formats.insert(formats.begin() + at, (item->mask & HDI_FORMAT) ? item->fmt : HDF_LEFT);
        QTreeWidgetItem* head = t->headerItem();
        t->setColumnCount(n + 1);
        // The tree can add a column only at its right end, so the texts are moved over to free the
        // wanted place, from the right so that none is overwritten before it is copied. Inserting
        // at 1 into A, B first copies B to column 2 and then puts the new title in column 1. The
        // rows of a list are all top-level items, so one level is enough.
        for (int c = n; c > at; --c)
        {
            head->setText(c, head->text(c - 1));
            for (int r = 0; r < t->topLevelItemCount(); ++r)
                t->topLevelItem(r)->setText(c, t->topLevelItem(r)->text(c - 1));
        }
        head->setText(at, text);
        for (int r = 0; r < t->topLevelItemCount(); ++r)
            t->topLevelItem(r)->setText(at, QString());
        // The low two bits of the format hold the alignment, and anything else in it is ignored
        // here.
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
                copy_out(t->headerItem()->text(index), item->pszText, item->cchTextMax);
            if (item->mask & HDI_FORMAT)
                item->fmt = formats[static_cast<size_t>(index)];
            if (item->mask & HDI_WIDTH)
                item->cxy = t->columnWidth(index);
        }
        else
        {
            if (item->mask & HDI_TEXT)
                t->headerItem()->setText(index, item_text(item->pszText));
            if (item->mask & HDI_FORMAT)
                formats[static_cast<size_t>(index)] = item->fmt;
            if (item->mask & HDI_WIDTH)
                t->setColumnWidth(index, item->cxy);
            // Qt does not know of formats, so a section that has just become owner-drawn would
            // keep its old look without this repaint.
            viewport()->update();
        }
        return TRUE;
    }
    // The position is that in the visible area, so it moves when the list is scrolled sideways.
    case HDM_GETITEMRECT:
        if (!lparam || index < 0 || index >= count())
            return FALSE;
        *reinterpret_cast<RECT*>(lparam) = Ui_rect(QRect(sectionViewportPosition(index), 0, sectionSize(index), height()));
        return TRUE;
    default: return Ui_default_proc(h, message, wparam, lparam);
    }
}

// Row heights that the window sets (tree item height, list box item height).
class CRowHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Zero or less leaves the height to Qt.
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
        // The view fills its own background in Paint_class, with a colour that a message can
        // change, so the viewport must not fill itself over it.
        m_delegate = new CRowHeightDelegate(this);  // child of the view
        this->setItemDelegate(m_delegate);
        this->viewport()->setAutoFillBackground(false);
    }
    void Paint_class(QEvent* event) override
    {
        HWND h = this->Hwnd();
        // CLR_NONE means no background fill. The fill is drawn with the DC's painter, which must
        // end before the base class paints the rows on top.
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
    CRowHeightDelegate* m_delegate;
    COLORREF m_background = RGB(255, 255, 255);
};

// Gives -1 for no item, and also for one that is not at the top level.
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
        // A new QTreeWidget has one column, while the header starts with none. Both have to begin
        // at zero for the first inserted column to be column 0.
        setColumnCount(0);
        // Comes for any change of the selection, including one made by LVM_SETITEMSTATE. One
        // notification covers the whole change: iItem is the row of the current item, or -1, so
        // with several rows selected the parent has to ask for the others.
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
    // The point is taken from the mouse event being handled, because the pointer may have moved on
    // since; its present position is used when there is no such event. A click below the last row
    // gives iItem -1.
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
    // Null for an index out of range, which lets the messages below refuse a bad row with one
    // test.
    QTreeWidgetItem* row(int index) { return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr; }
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
        // The header is not made through CreateWindow, so what that would do is done by hand:
        // class name and style are filled in, the handle is registered, and WM_CREATE is given to
        // it so that HDS_BUTTONS takes effect. The column messages are sent to m_header and depend
        // on this having run.
        auto* header = new CHeaderWidget(this);  // the view owns its header
        HWND hh = header->Hwnd();
        hh->class_name = WC_HEADER;
        hh->style = WS_CHILD | HDS_BUTTONS;
        Ui_register_window(hh);
        header->Class_proc(WM_CREATE, 0, 0);
        setHeader(header);
        m_header = hh;
        setSelectionMode((h->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        return 0;
    }
    // Qt handles the event first, so the selection is settled by the time the parent is told of
    // the click and asks for it.
    case WM_LBUTTONUP: Base_event(h->current_event); notify_click(NM_CLICK); return 0;
    case WM_LBUTTONDBLCLK: Base_event(h->current_event); notify_click(NM_DBLCLK); return 0;
    case WM_RBUTTONUP: Base_event(h->current_event); notify_click(NM_RCLICK); return 0;
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(m_header);
    case LVM_INSERTCOLUMNA:
    {
        auto* column = reinterpret_cast<const LVCOLUMNA*>(lparam);
        if (!column)
            return -1;
        // A column is added through the header's own message, so formats, titles and row texts are
        // changed in one place. Without LVCF_FMT the column is aligned left.
        HDITEMA item{};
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
        // An index outside the list appends, and the answer tells where the row really went.
        int at = item->iItem < 0 || item->iItem > topLevelItemCount() ? topLevelItemCount() : item->iItem;
        auto* row_item = new QTreeWidgetItem;  // the view takes it
        if (item->mask & LVIF_TEXT)
            row_item->setText(0, message == LVM_INSERTITEMW ? wide_text(item->pszText) : item_text(item->pszText));
        // The caller's value is kept with column 0, whichever column is later asked about.
        if (item->mask & LVIF_PARAM)
            row_item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(item->lParam));
        insertTopLevelItem(at, row_item);
        return at;
    }
    case LVM_DELETEITEM:
        if (QTreeWidgetItem* r = row(index))
        {
            // Deleting the item also takes it out of the view.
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
        // The text messages name the row in wparam, while LVM_SETITEM and LVM_GETITEM below take
        // it from the structure.
        if (!r || !item)
            return message == LVM_SETITEMTEXTA ? FALSE : 0;
        if (message == LVM_SETITEMTEXTA)
        {
            r->setText(item->iSubItem, item_text(item->pszText));
            return TRUE;
        }
        copy_out(r->text(item->iSubItem), item->pszText, item->cchTextMax);
        // The answer is the length of the full text, even when the buffer took less.
        return static_cast<LRESULT>(Ui_text(r->text(item->iSubItem)).size());
    }
    case LVM_SETITEMA:
    case LVM_GETITEMA:
    {
        auto* item = reinterpret_cast<LVITEMA*>(lparam);
        QTreeWidgetItem* r = item ? row(item->iItem) : nullptr;
        if (!r)
            return FALSE;
        if (message == LVM_SETITEMA)
        {
            if (item->mask & LVIF_TEXT)
                r->setText(item->iSubItem, item_text(item->pszText));
            if (item->mask & LVIF_PARAM)
                r->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(item->lParam));
            // The selection changes only if stateMask names it, so a caller can set text alone
            // without touching the state.
            if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
                r->setSelected(item->state & LVIS_SELECTED);
        }
        else
        {
            if (item->mask & LVIF_TEXT)
                copy_out(r->text(item->iSubItem), item->pszText, item->cchTextMax);
            if (item->mask & LVIF_PARAM)
                item->lParam = static_cast<LPARAM>(r->data(0, Qt::UserRole).toLongLong());
            if (item->mask & LVIF_STATE)
                item->state = (r->isSelected() ? LVIS_SELECTED : 0) | (r == currentItem() ? LVIS_FOCUSED : 0);
        }
        return TRUE;
    }
    case LVM_GETNEXTITEM:
        // The search begins after the given row and does not wrap, so a caller walks the selection
        // by passing each answer back: with rows 2 and 5 selected, -1 gives 2, 2 gives 5 and 5
        // gives -1. Of the flags, only LVNI_SELECTED is looked at.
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
            // A negative index applies the state to all rows, which is how a caller selects or
            // clears everything at once.
            if (index >= 0 && i != index)
                continue;
            if (item->stateMask & LVIS_SELECTED)
                topLevelItem(i)->setSelected(item->state & LVIS_SELECTED);
            // NoUpdate moves the focus without changing the selection; by default Qt would select
            // the row as well.
            if ((item->stateMask & LVIS_FOCUSED) && (item->state & LVIS_FOCUSED))
                setCurrentItem(topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE:
    {
        QTreeWidgetItem* r = row(index);
        return r ? static_cast<LRESULT>(((r->isSelected() ? LVIS_SELECTED : 0) | (r == currentItem() ? LVIS_FOCUSED : 0)) & static_cast<UINT>(lparam)) : 0;
    }
    case LVM_GETSELECTEDCOUNT: return static_cast<LRESULT>(selectedItems().size());
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
    {
        DWORD old = m_extended;
        // Zero in wparam means all bits are replaced, otherwise only those it names. With 0x21
        // stored, a mask of 0x20 and a value of 0 leave 0x01.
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

// List boxes.
class CListBoxWidget : public TItemViewWidget<QListWidget>
{
public:
    explicit CListBoxWidget(QWidget* parent) : TItemViewWidget<QListWidget>(parent)
    {
        setUniformItemSizes(true);
        Ui_send_scroll_messages(this, Hwnd());
        // itemClicked comes from the mouse and not from setCurrentRow, so LB_SETCURSEL sends
        // nothing. The parent hears of it only if the list has LBS_NOTIFY.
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
            QString t = item_text(reinterpret_cast<LPCSTR>(lparam));
            // Only LB_INSERTSTRING uses the index, and -1 or one past the end appends. Sorting is
            // looked at for LB_ADDSTRING alone, as in the combo box.
            int at = message == LB_INSERTSTRING && index >= 0 && index <= count() ? index : count();
            if (message == LB_ADDSTRING && (h->style & LBS_SORT))
                for (at = 0; at < count() && QString::compare(item(at)->text(), t, Qt::CaseInsensitive) <= 0; ++at) {}
            insertItem(at, t);
            // LB_SETITEMHEIGHT reaches the items that exist at that moment, so one added later has
            // to be given the height here.
            if (m_delegate->height > 0)
                item(at)->setSizeHint(QSize(0, m_delegate->height));
            return at;
        }
        case LB_DELETESTRING:
            if (index < 0 || index >= count())
                return LB_ERR;
            // takeItem removes the item and hands it to the caller, who must delete it.
            delete takeItem(index);
            return count();
        case LB_RESETCONTENT: clear(); return 0;
        case LB_GETCOUNT: return count();
        case LB_GETCURSEL: return currentRow();
        case LB_SETCURSEL:
            if (index >= count())
                return LB_ERR;
            setCurrentRow(index);
            // An index of -1 clears the selection, and the answer is LB_ERR all the same.
            return index < 0 ? LB_ERR : index;
        case LB_GETTEXT:
            if (index < 0 || index >= count())
                return LB_ERR;
            // As with CB_GETLBTEXT, no buffer size is given, and the caller must have made room by
            // LB_GETTEXTLEN.
            copy_out(item(index)->text(), reinterpret_cast<LPSTR>(lparam), 1 << 20);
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
            // The item one pixel inside the viewport is the topmost visible one. An empty list
            // answers 0.
            QModelIndex top = indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case LB_GETITEMRECT:
            if (index < 0 || index >= count() || !lparam)
                return LB_ERR;
            *reinterpret_cast<RECT*>(lparam) = Ui_rect(visualItemRect(item(index)).translated(viewport()->mapTo(this, QPoint(0, 0))));
            return 0;
        case LB_SETITEMHEIGHT:
            m_delegate->height = static_cast<int>(static_cast<short>(LOWORD(lparam)));
            for (int i = 0; i < count(); ++i)
                item(i)->setSizeHint(QSize(0, m_delegate->height));
            return 0;
        case LB_GETITEMHEIGHT: return m_delegate->height > 0 ? m_delegate->height : fontMetrics().height() + 2;
        case LB_ITEMFROMPOINT:
        {
            // Callers give points of the whole window, while Qt looks items up in the viewport,
            // which lies inside the frame.
            QPoint p = viewport()->mapFrom(this, QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
            QListWidgetItem* at = itemAt(p);
            // Off the items, the last row is the answer, with 1 in the high word to say that the
            // point was outside: 5 rows give 4 and 1, an empty list gives 0 and 1.
            return at ? MAKELONG(row(at), 0) : MAKELONG(std::max(count() - 1, 0), 1);
        }
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};

// Tree views.
HTREEITEM handle_of(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }
// A tree handle is simply the address of its item, so it is good only while the item exists. The
// special values such as TVI_ROOT are not addresses and have to be sorted out before the result is
// used.
QTreeWidgetItem* item_of(HTREEITEM handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }

class CTreeViewWidget : public TItemViewWidget<QTreeWidget>
{
public:
    explicit CTreeViewWidget(QWidget* parent) : TItemViewWidget<QTreeWidget>(parent)
    {
        setHeaderHidden(true);
        setColumnCount(1);
        setIndentation(19);
        setUniformRowHeights(true);
        // Comes for the user's choice and for TVM_SELECTITEM alike. Both items' lParam values go
        // along, so the parent can find its own data without asking; where there is no item,
        // handle and value are 0.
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
    // Tells whether the item belongs to this tree, and is false for null. It reads the item, so
    // the handle has to be that of a living one.
    bool known(QTreeWidgetItem* item) const { return item && item->treeWidget() == this; }
    // Counts all descendants but not the item itself: two children, the first with three of its
    // own, give 2 + 3 = 5. Called with the invisible root it is the number of items in the tree.
    int count_below(QTreeWidgetItem* item) const
    {
        int n = item->childCount();
        for (int i = 0; i < item->childCount(); ++i)
            n += count_below(item->child(i));
        return n;
    }
    // The notification names no item; a parent that needs it asks with TVM_HITTEST.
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
    case WM_LBUTTONUP: Base_event(h->current_event); notify_click(NM_CLICK); return 0;
    case WM_LBUTTONDBLCLK: Base_event(h->current_event); notify_click(NM_DBLCLK); return 0;
    case TVM_INSERTITEMA:
    {
        auto* insert = reinterpret_cast<const TVINSERTSTRUCTA*>(lparam);
        if (!insert)
            return 0;
        // A top-level item is given as TVI_ROOT or null, and both mean Qt's invisible root. That
        // root has to be let past known(), which is meant for handles that callers were given.
        QTreeWidgetItem* parent = (insert->hParent == TVI_ROOT || !insert->hParent) ? invisibleRootItem() : item_of(insert->hParent);
        if (parent != invisibleRootItem() && !known(parent))
            return 0;
        auto* item = new QTreeWidgetItem;  // the tree takes it
        if (insert->item.mask & TVIF_TEXT)
            item->setText(0, item_text(insert->item.pszText));
        if (insert->item.mask & TVIF_PARAM)
            item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(insert->item.lParam));
        int at = parent->childCount();
        if (insert->hInsertAfter == TVI_FIRST)
            at = 0;
        else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter)
        {
            // The new item goes right behind the named sibling. If that is no child of this
            // parent, the item stays at the end.
            int i = parent->indexOfChild(item_of(insert->hInsertAfter));
            if (i >= 0)
                at = i + 1;
        }
        parent->insertChild(at, item);
        return reinterpret_cast<LRESULT>(handle_of(item));
    }
    case TVM_DELETEITEM:
        if (reinterpret_cast<HTREEITEM>(lparam) == TVI_ROOT || !lparam)
        {
            clear();
            return TRUE;
        }
        if (!known(item_of(reinterpret_cast<HTREEITEM>(lparam))))
            return FALSE;
        // Deleting an item takes its whole branch with it, so the handles of everything below
        // become invalid as well.
        delete item_of(reinterpret_cast<HTREEITEM>(lparam));
        return TRUE;
    case TVM_EXPAND:
    {
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(lparam));
        if (!known(item))
            return FALSE;
        UINT code = static_cast<UINT>(wparam) & 3;
        // Collapsing is what remains when the code is neither an expansion nor a toggle of a
        // closed item.
        item->setExpanded(code == TVE_EXPAND || (code == TVE_TOGGLE && !item->isExpanded()));
        return TRUE;
    }
    case TVM_GETITEMRECT:
    {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        if (!rect)
            return FALSE;
        // The caller passes the item's handle inside the rectangle it wants filled, so the handle
        // has to be read before the rectangle is written.
        QTreeWidgetItem* item = *reinterpret_cast<QTreeWidgetItem**>(rect);
        if (!known(item))
            return FALSE;
        QRect r = visualItemRect(item);
        // An item inside a collapsed branch has no place on screen, and the answer is FALSE.
        if (r.isEmpty())
            return FALSE;
        QPoint offset = viewport()->mapTo(this, QPoint(0, 0));
        // Zero in wparam asks for the full row, so it is widened to the viewport; otherwise the
        // item's own area is the answer. Both are then moved from viewport to window coordinates.
        if (!wparam)
            r = QRect(0, r.top(), viewport()->width(), r.height());
        *rect = Ui_rect(r.translated(offset));
        return TRUE;
    }
    case TVM_GETNEXTITEM:
    {
        QTreeWidgetItem* item = item_of(reinterpret_cast<HTREEITEM>(lparam));
        QTreeWidgetItem* result = nullptr;
        switch (wparam)
        {
        case TVGN_ROOT: result = topLevelItemCount() ? topLevelItem(0) : nullptr; break;
        case TVGN_CARET: result = currentItem(); break;
        case TVGN_FIRSTVISIBLE: result = itemAt(QPoint(1, 1)); break;
        // The requests above concern the whole tree; from here on an item is needed, and an
        // unknown one ends with 0.
        default:
            if (!known(item))
                return 0;
            // Qt gives no parent for a top-level item, so its siblings are looked up under the
            // invisible root. TVGN_PARENT uses parent() directly and so answers null there, which
            // keeps the root from reaching a caller.
            QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
            int i = parent->indexOfChild(item);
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
            // Removing the current item does not by itself unselect what is highlighted, so the
            // selection is cleared too.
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
        // A missing structure gives a null item, which known() then refuses, so one test covers
        // both.
        QTreeWidgetItem* item = tv ? item_of(tv->hItem) : nullptr;
        if (!known(item))
            return FALSE;
        if (message == TVM_SETITEMA)
        {
            if (tv->mask & TVIF_TEXT)
                item->setText(0, item_text(tv->pszText));
            if (tv->mask & TVIF_PARAM)
                item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(tv->lParam));
            if ((tv->mask & TVIF_STATE) && (tv->stateMask & TVIS_EXPANDED))
                item->setExpanded(tv->state & TVIS_EXPANDED);
            return TRUE;
        }
        if (tv->mask & TVIF_TEXT)
            copy_out(item->text(0), tv->pszText, tv->cchTextMax);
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
        return static_cast<LRESULT>(((item->isSelected() ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0)) & static_cast<UINT>(lparam));
    }
    case TVM_HITTEST:
    {
        auto* hit = reinterpret_cast<TVHITTESTINFO*>(lparam);
        if (!hit)
            return 0;
        QTreeWidgetItem* item = itemAt(viewport()->mapFrom(this, QPoint(hit->pt.x, hit->pt.y)));
        // Only two outcomes are told apart, on an item or nowhere. The handle is null in the
        // second case.
        hit->hItem = handle_of(item);
        hit->flags = item ? TVHT_ONITEM : TVHT_NOWHERE;
        return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_SETITEMHEIGHT:
    {
        // The former height is asked for before it is overwritten, since it is the answer.
        LRESULT old = Class_proc(TVM_GETITEMHEIGHT, 0, 0);
        m_delegate->height = static_cast<int>(static_cast<short>(wparam));
        // With uniform rows Qt does not measure them again by itself, so a new layout is needed
        // for the delegate's height to be used.
        scheduleDelayedItemsLayout();
        viewport()->update();
        return old;
    }
    case TVM_GETITEMHEIGHT:
        if (m_delegate->height > 0)
            return m_delegate->height;
        // Without a set height the first item's real height is the answer, or an estimate from the
        // font while the tree is empty.
        return topLevelItemCount() ? rowHeight(indexFromItem(topLevelItem(0))) : fontMetrics().height() + 4;
    case TVM_GETINDENT: return indentation();
    case TVM_SETINDENT: setIndentation(static_cast<int>(wparam)); return TRUE;
    case TVM_GETCOUNT: return count_below(invisibleRootItem());
    default: return Ui_default_proc(h, message, wparam, lparam);
    }
}

// Tab controls.
class CTabWidget : public TWindowWidget<QTabBar>
{
public:
    explicit CTabWidget(QWidget* parent) : TWindowWidget<QTabBar>(parent)
    {
        setDrawBase(false);
        setExpanding(false);
        // QTabBar emits this for changes made by code as well, also when the first tab is added.
        // m_quiet is set around such changes, so TCN_SELCHANGE means that the user chose a tab.
        connect(this, &QTabBar::currentChanged, [this](int) {
            if (m_quiet)
                return;
            NMHDR change{};
            change.code = TCN_SELCHANGE;
            Ui_notify(Hwnd(), &change);
        });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        int index = static_cast<int>(wparam);
        switch (message)
        {
        case TCM_INSERTITEMA:
        {
            auto* item = reinterpret_cast<const TCITEMA*>(lparam);
            m_quiet = true;
            int at = insertTab(index < 0 || index > count() ? count() : index, item && (item->mask & TCIF_TEXT) ? item_text(item->pszText) : QString());
            m_quiet = false;
            return at;
        }
        case TCM_GETITEMCOUNT: return count();
        case TCM_GETCURSEL: return currentIndex();
        case TCM_SETCURSEL:
        {
            int old = currentIndex();
            // An index out of range leaves the selection as it is. Otherwise the answer is the tab
            // selected before.
            if (index < 0 || index >= count())
                return -1;
            m_quiet = true;
            setCurrentIndex(index);
            m_quiet = false;
            return old;
        }
        case TCM_DELETEALLITEMS:
            // Each removal can make another tab the current one, so notifications stay off until
            // the bar is empty.
            m_quiet = true;
            while (count())
                removeTab(0);
            m_quiet = false;
            return TRUE;
        case TCM_GETITEMRECT:
            if (index < 0 || index >= count() || !lparam)
                return FALSE;
            *reinterpret_cast<RECT*>(lparam) = Ui_rect(tabRect(index));
            return TRUE;
        case TCM_SETITEMSIZE:
        {
            LRESULT old = MAKELONG(m_size.width(), m_size.height());
            m_size = QSize(LOWORD(lparam), HIWORD(lparam));
            updateGeometry();
            update();
            return old;
        }
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
    void Paint_class(QEvent* event) override
    {
        HWND h = Hwnd();
        if (!(h->style & TCS_OWNERDRAWFIXED))
        {
            Base_event(event);
            return;
        }
        HWND parent = Ui_parent_of(h);
        HDC dc = GetDC(h);
        // All tabs are drawn on one DC, each by its own WM_DRAWITEM with its own rectangle and
        // selected state. Without a parent nobody can draw them and the loop does not start.
        for (int i = 0; parent && i < count(); ++i)
        {
            DRAWITEMSTRUCT item{ODT_TAB, h->id, static_cast<UINT>(i), ODA_DRAWENTIRE,
                                static_cast<UINT>(i == currentIndex() ? ODS_SELECTED : 0), h, dc, Ui_rect(tabRect(i)), 0};
            SendMessageA(parent, WM_DRAWITEM, h->id, reinterpret_cast<LPARAM>(&item));
        }
        ReleaseDC(h, dc);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // One size for all tabs once TCM_SETITEMSIZE has given a width; until then Qt measures
        // each tab by its text.
        return m_size.width() > 0 ? m_size : QTabBar::tabSizeHint(index);
    }

private:
    bool m_quiet = false;
    QSize m_size;
};
}  // namespace

// Picks the widget by class name and, for buttons and edits, by style. That choice is final: a
// later style message can alter the look, but cannot turn a push button into a check box or a line
// edit into a multi-line one.
IWindowWidget* Ui_create_class_widget(const std::string& name, DWORD style, QWidget* parent)
{
    if (name == WC_DIALOG)
        return new CDialogWidget(parent);  // owned by its Qt parent, or by DestroyWindow
    if (name == WC_BUTTON)
    {
        switch (style & BS_TYPEMASK)
        {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        {
            auto* w = new TButtonWidget<QCheckBox>(parent);
            w->setCheckable(true);
            return w;
        }
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return new TButtonWidget<QRadioButton>(parent);
        case BS_GROUPBOX: return new CGroupWidget(parent);
        default: return new TButtonWidget<QPushButton>(parent);
        }
    }
    if (name == WC_STATIC)
        return new CStaticWidget(parent);
    if (name == WC_EDIT)
        return (style & ES_MULTILINE) ? static_cast<IWindowWidget*>(new CTextEditWidget(parent)) : new CLineEditWidget(parent);
    if (name == WC_COMBOBOX)
        return new CComboWidget(parent);
    if (name == WC_LISTBOX)
        return new CListBoxWidget(parent);
    if (name == TRACKBAR_CLASS)
        return new CTrackbarWidget(parent);
    if (name == UPDOWN_CLASS)
        return new CUpDownWidget(parent);
    if (name == PROGRESS_CLASS)
        return new CProgressWidget(parent);
    if (name == WC_LISTVIEW)
        return new CListViewWidget(parent);
    if (name == WC_TREEVIEW)
        return new CTreeViewWidget(parent);
    if (name == WC_TABCONTROL)
        return new CTabWidget(parent);
    // Names not handled above are passed on, and the answer for a class unknown there too is that
    // function's.
    return Ui_create_extra_class_widget(name, style, parent);
}
