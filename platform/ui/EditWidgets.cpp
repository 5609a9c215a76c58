// Edits: the single-line edit and the multi-line one, which answer the text and selection
// messages alike.
#include "platform/ui/WindowClasses.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>

namespace
{
// What both edits answer alike. Setting the text it holds already still notifies EN_CHANGE
// (Qt would say nothing).
template <class FSet>
LRESULT set_edit_text(HWND h, const QString& now, const QString& wanted, FSet set)
{
    // Either path leads to EN_CHANGE: a real change raises textChanged, whose handler sends it,
    // and equal text needs it sent here.
    if (wanted == now)
        Ui_notify_parent(h, EN_CHANGE);
    else
        set(wanted);
    return TRUE;
}

// Maps edit messages onto QLineEdit. Style bits are read on creation and again on WM_STYLECHANGED,
// so a later style change takes effect.
class CLineEditWidget : public TWindowWidget<QLineEdit>
{
public:
    explicit CLineEditWidget(QWidget* parent) : TWindowWidget<QLineEdit>(parent)
    {
        // Covers typing as well as changes made by messages, so the message handlers need not
        // notify the parent themselves.
        connect(this, &QLineEdit::textChanged, [this] { Ui_notify_parent(Hwnd(), EN_CHANGE); });
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
        {
            const SEditLook look = Ui_edit_look(h, false);
            setReadOnly(look.read_only);
            setEchoMode((h->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
            setAlignment((h->style & ES_CENTER) ? Qt::AlignHCenter : (h->style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
            setFrame(look.frame);
            return 0;
        }
        case WM_SETTEXT:
            return set_edit_text(h, text(), Ui_qtext(lparam ? reinterpret_cast<LPCSTR>(lparam) : ""), [this](const QString& t) { setText(t); });
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return Ui_text_reply(text(), message, wparam, lparam);
        case EM_SETSEL:
            // A negative start removes the selection, while a negative end means the end of the
            // text. For "hello", 0 and -1 select all 5 characters. Both ends are clamped to the
            // text, and an end before the start gives a negative length, which Qt selects
            // backwards.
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
            // Without a selection both halves of the answer are the cursor position.
            int start = hasSelectedText() ? selectionStart() : cursorPosition();
            int end = start + static_cast<int>(selectedText().size());
            return MAKELONG(start, end);
        }
        // QLineEdit's insert replaces the selected text, or inserts at the cursor if nothing is
        // selected.
        case EM_REPLACESEL: insert(Ui_qtext(reinterpret_cast<LPCSTR>(lparam))); return 0;
        case EM_SETREADONLY: return Ui_set_edit_read_only(this, h, wparam);
        // Zero restores Qt's default limit rather than forbidding input.
        case EM_LIMITTEXT: setMaxLength(wparam ? static_cast<int>(wparam) : 32767); return 0;
        case EM_GETLINECOUNT: return 1;
        case EM_SCROLLCARET: return TRUE;
        case EM_GETRECT:
            *reinterpret_cast<RECT*>(lparam) = m_format.left || m_format.right ? m_format : Ui_rect(rect());
            return 0;
        case EM_SETRECT:
            if (lparam)
            {
                m_format = *reinterpret_cast<RECT*>(lparam);
                // The rectangle holds edges, whereas Qt wants margins, so right and bottom are
                // subtracted from the current size: in an edit 200 wide, a right edge of 180
                // becomes a margin of 20.
                setTextMargins(static_cast<int>(m_format.left), static_cast<int>(m_format.top),
                               width() - static_cast<int>(m_format.right), height() - static_cast<int>(m_format.bottom));
            }
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

private:
    // The rectangle last given by EM_SETRECT. While left and right are both zero, EM_GETRECT
    // answers with the widget's own rectangle.
    RECT m_format{};
};

// Null text becomes empty. Qt's document uses "\n" alone, so incoming line breaks are shortened.
QString to_qt_lines(LPCSTR text)
{
    QString s = Ui_qtext(text ? text : "");
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// Expects text with plain "\n" breaks, as Qt returns it; an existing "\r\n" would gain a second
// "\r".
QString to_windows_lines(QString s)
{
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

// Keeps "\n" text inside Qt but answers messages in "\r\n" terms, so text, lengths and selection
// positions must be converted at this border.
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
        {
            const SEditLook look = Ui_edit_look(h, false);
            setReadOnly(look.read_only);
            setVerticalScrollBarPolicy(look.vertical);
            setHorizontalScrollBarPolicy(look.horizontal);
            setLineWrapMode(look.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            return 0;
        }
        case WM_SETTEXT:
            return set_edit_text(h, toPlainText(), to_qt_lines(reinterpret_cast<LPCSTR>(lparam)), [this](const QString& t) { setPlainText(t); });
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: return Ui_text_reply(to_windows_lines(toPlainText()), message, wparam, lparam);
        case EM_SETSEL:
        {
            QTextCursor c = textCursor();
            // Positions are clamped in the sender's counting, where a line break takes two
            // characters, before being converted.
            int length = static_cast<int>(to_windows_lines(toPlainText()).size());
            int start = static_cast<int>(wparam) < 0 ? -1 : std::min<int>(static_cast<int>(wparam), length);
            int end = static_cast<int>(lparam) < 0 ? length : std::min<int>(static_cast<int>(lparam), length);
            if (start < 0)
                c.clearSelection();
            else
            {
                // The first call moves both anchor and cursor to the start; the second keeps the
                // anchor and stretches the selection to the end.
                c.setPosition(qt_position(start));
                c.setPosition(qt_position(end), QTextCursor::KeepAnchor);
            }
            // textCursor() returned a copy, so the widget changes only when it is handed back.
            setTextCursor(c);
            return 0;
        }
        case EM_SCROLLCARET: ensureCursorVisible(); return TRUE;
        case EM_REPLACESEL: insertPlainText(to_qt_lines(reinterpret_cast<LPCSTR>(lparam))); return 0;
        case EM_SETREADONLY: return Ui_set_edit_read_only(this, h, wparam);
        case EM_GETLINECOUNT: return document()->blockCount();
        case EM_LIMITTEXT: return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

private:
    // A character position of the "\r\n" text as a position of Qt's "\n" text.
    int qt_position(int windows_position)
    {
        // Walks the text, counting two for each break. In "ab\ncd", position 4 is reached after a,
        // b and the break, giving 3, just before "c". Position 3, between "\r" and "\n", also
        // gives 3. A position past the end stops at the text's length.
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
}  // namespace

// Translates style bits into settings shared by plain and rich edits. A requested scroll bar is
// permanent in a plain edit but appears only when needed in a rich one.
SEditLook Ui_edit_look(HWND h, bool rich)
{
    const Qt::ScrollBarPolicy shown = rich ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    // A plain edit wraps unless it scrolls horizontally, by bar or automatically; a rich one wraps
    // only if it is multi-line and has no horizontal bar.
    const bool wraps = rich ? (h->style & ES_MULTILINE) && !(h->style & WS_HSCROLL) : !(h->style & (WS_HSCROLL | ES_AUTOHSCROLL));
    return {(h->style & ES_READONLY) != 0,
            (h->style & WS_BORDER) || (h->ex_style & WS_EX_CLIENTEDGE),
            wraps,
            (h->style & WS_VSCROLL) ? shown : Qt::ScrollBarAlwaysOff,
            (h->style & WS_HSCROLL) ? shown : Qt::ScrollBarAlwaysOff};
}

IWindowWidget* Ui_create_edit(DWORD style, QWidget* parent)
{
    // The kind of widget is fixed here at creation; WM_STYLECHANGED only adjusts the widget
    // already chosen.
    if (style & ES_MULTILINE)
        return new CTextEditWidget(parent);
    return new CLineEditWidget(parent);
}
