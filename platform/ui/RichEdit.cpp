/*
 * Implements the rich edit control as a QTextEdit that answers window messages. Class_proc turns
 * them into cursor and document operations, converting between Qt's \n line ends and the \r\n that
 * callers see, while RTF goes through the Rtf_ functions. Streaming moves bytes through the
 * caller's EDITSTREAM callback in chunks. An optional OLE callback can refuse pastes and drops and
 * supply the context menu, and m_event_mask decides whether the parent hears of changes and links.
 */
#include "platform/ui/RichEdit.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QUrl>

#include "platform/ui/Menu.h"
#include "platform/ui/RichTextCore.h"
#include "platform/ui/WindowClasses.h"

namespace
{
// Chunks of the streams the control hands to or asks of the callback.
constexpr LONG stream_chunk = 4096;

QString plain_from_windows(const char* text)
{
    QString s = Ui_qtext(text ? text : "");
    // The pairs must go first; in the other order each \r\n would become two line breaks.
    // "a\r\nb\rc" ends as "a\nb\nc".
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

class CRichEditWidget : public TWindowWidget<QTextEdit>
{
public:
    explicit CRichEditWidget(QWidget* parent) : TWindowWidget<QTextEdit>(parent)
    {
        setAcceptRichText(true);
        connect(this, &QTextEdit::textChanged, [this] {
            // The mask is tested at each change, so EM_SETEVENTMASK takes effect without
            // reconnecting. It starts as ENM_NONE, which keeps EN_CHANGE silent until asked for.
            if (m_event_mask & ENM_CHANGE)
                Ui_notify_parent(Hwnd(), EN_CHANGE);
        });
    }

    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CREATE:
        case WM_STYLECHANGED:
        {
            const SEditLook look = Ui_edit_look(h, true);
            setReadOnly(look.read_only);
            setVerticalScrollBarPolicy(look.vertical);
            setHorizontalScrollBarPolicy(look.horizontal);
            setLineWrapMode(look.wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
            setFrameShape(look.frame ? QFrame::StyledPanel : QFrame::NoFrame);
            return 0;
        }
        case WM_SETTEXT:
        {
            QTextCursor all(document());
            all.select(QTextCursor::Document);
            std::string text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
            // Only the first five characters decide between RTF and plain text. A shorter or empty
            // text compares unequal and is inserted as plain.
            if (text.compare(0, 5, "{\\rtf") == 0)
                Rtf_insert(all, text);
            else
                all.insertText(plain_from_windows(text.c_str()));
            return TRUE;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
        {
            QString t = toPlainText();
            // Both messages work on the converted string, so the length counts each line break as
            // two characters, as the text itself has them.
            t.replace(QChar('\n'), QStringLiteral("\r\n"));
            return Ui_text_reply(t, message, wparam, lparam);
        }
        case EM_SETSEL: select(static_cast<LONG>(wparam), static_cast<LONG>(lparam)); return 0;
        case EM_EXSETSEL:
            if (auto* range = reinterpret_cast<const CHARRANGE*>(lparam))
                select(range->cpMin, range->cpMax);
            return 0;
        case EM_GETSEL:
        case EM_EXGETSEL:
        {
            QTextCursor c = textCursor();
            if (message == EM_EXGETSEL)
            {
                if (auto* range = reinterpret_cast<CHARRANGE*>(lparam))
                    *range = {c.selectionStart(), c.selectionEnd()};
                return 0;
            }
            // MAKELONG keeps 16 bits of each position, so 70000 would read as 4464; long texts
            // need EM_EXGETSEL.
            return MAKELONG(c.selectionStart(), c.selectionEnd());
        }
        case EM_REPLACESEL: textCursor().insertText(plain_from_windows(reinterpret_cast<LPCSTR>(lparam))); return 0;
        case EM_SETREADONLY: return Ui_set_edit_read_only(this, h, wparam);
        case EM_GETLINECOUNT: return document()->blockCount();
        case EM_SCROLLCARET: ensureCursorVisible(); return TRUE;
        case EM_LIMITTEXT: return 0;
        case EM_GETRECT:
            if (lparam)
                *reinterpret_cast<RECT*>(lparam) = m_format_set ? m_format : Ui_rect(contentsRect());
            return 0;
        case EM_SETRECT:
            if (lparam)
            {
                m_format = *reinterpret_cast<const RECT*>(lparam);
                m_format_set = true;
                QRect inner = contentsRect();
                // The rectangle is turned into margins around the viewport. QRect::right() is the
                // last pixel inside, while RECT's right is one past it, hence the + 1: with inner
                // from 0 to 199 and a right of 190, the margin is 10. A rectangle reaching outside
                // gives 0, not a negative margin.
                setViewportMargins(std::max(0, static_cast<int>(m_format.left) - inner.left()),
                                   std::max(0, static_cast<int>(m_format.top) - inner.top()),
                                   std::max(0, inner.right() + 1 - static_cast<int>(m_format.right)),
                                   std::max(0, inner.bottom() + 1 - static_cast<int>(m_format.bottom)));
            }
            return 0;
        case EM_GETEVENTMASK: return m_event_mask;
        case EM_SETEVENTMASK:
        {
            DWORD old = m_event_mask;
            m_event_mask = static_cast<DWORD>(lparam);
            return old;
        }
        case EM_SETOLECALLBACK:
            m_callback = reinterpret_cast<IRichEditOleCallback*>(lparam);
            return TRUE;
        case EM_GETOLEINTERFACE:
            if (lparam)
                *reinterpret_cast<void**>(lparam) = nullptr;
            return FALSE;
        case EM_STREAMOUT: return stream_out(static_cast<DWORD>(wparam), reinterpret_cast<EDITSTREAM*>(lparam));
        case EM_STREAMIN: return stream_in(static_cast<DWORD>(wparam), reinterpret_cast<EDITSTREAM*>(lparam));
        case EM_INSERTBITMAP:
        {
            auto bitmap = reinterpret_cast<HBITMAP>(lparam);
            if (!bitmap || bitmap->type != OBJ_BITMAP || bitmap->image.isNull())
                return FALSE;
            // The counter gives each picture its own resource name; a reused name would replace
            // the image behind an earlier picture.
            QString name = QStringLiteral("inserted-picture-%1").arg(++m_pictures);
            // The document gets its own copy, so it does not depend on the caller's bitmap
            // afterwards.
            document()->addResource(QTextDocument::ImageResource, QUrl(name), bitmap->image.copy());
            QTextImageFormat picture;
            picture.setName(name);
            picture.setWidth(bitmap->image.width());
            picture.setHeight(bitmap->image.height());
            textCursor().insertImage(picture);
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            if (m_event_mask & ENM_LINK)
                notify_link(message, wparam, lparam);
            return Ui_default_proc(h, message, wparam, lparam);
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        // FALSE marks this as a query only; insertFromMimeData asks again with TRUE when the data
        // is really going in.
        return accepts(m_dropping ? RECO_DROP : RECO_PASTE, FALSE) && QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (accepts(m_dropping ? RECO_DROP : RECO_PASTE, TRUE))
            QTextEdit::insertFromMimeData(source);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Qt asks canInsertFromMimeData about pastes and drags alike. The flag, set just around
        // the base call, makes it report RECO_DROP to the callback.
        m_dropping = true;
        QTextEdit::dragMoveEvent(event);
        m_dropping = false;
    }
    void dropEvent(QDropEvent* event) override
    {
        if (!accepts(RECO_DROP, TRUE))
        {
            event->ignore();
            return;
        }
        m_dropping = true;
        QTextEdit::dropEvent(event);
        m_dropping = false;
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (!m_callback)
        {
            QTextEdit::contextMenuEvent(event);
            return;
        }
        QTextCursor c = textCursor();
        CHARRANGE range{c.selectionStart(), c.selectionEnd()};
        HMENU menu = nullptr;
        HRESULT answer = m_callback->GetContextMenu(c.hasSelection() ? SEL_TEXT : SEL_EMPTY, nullptr, &range, &menu);
        // Three outcomes: a failed call falls back to Qt's own menu, success with a menu tracks
        // that menu, and success without one shows nothing. Since the flags are 0, a chosen
        // command is posted to this control as WM_COMMAND.
        if (FAILED(answer))
            QTextEdit::contextMenuEvent(event);
        else if (menu)
            TrackPopupMenu(menu, 0, event->globalPos().x(), event->globalPos().y(), 0, Hwnd(), nullptr);
    }

private:
    // Without a callback everything is accepted. The callback gets no data object, so it can judge
    // only by the operation and by whether this is a query or the real thing.
    bool accepts(DWORD operation, BOOL really) const
    {
        if (!m_callback)
            return true;
        CLIPFORMAT format = 0;
        return SUCCEEDED(m_callback->QueryAcceptData(nullptr, &format, operation, really, nullptr));
    }

    void select(LONG start, LONG end)
    {
        QTextCursor c = textCursor();
        // characterCount includes the closing paragraph separator, so "abc" counts 4 and its last
        // cursor position is 3.
        const int last = document()->characterCount() - 1;
        if (start < 0)
        {
            c.clearSelection();
            setTextCursor(c);
            return;
        }
        // A negative end means the end of the text: for "abc", 0 and -1 select from 0 to 3.
        // Positions past the end are pulled back to last.
        int from = std::min<int>(start, last), to = end < 0 ? last : std::min<int>(end, last);
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }

    // Builds the whole output first, then offers it in chunks: 10000 bytes go out as 4096, 4096
    // and 1808 if the callback takes each in full. Returns the number of bytes taken, also after
    // an error, which is left in dwError.
    LRESULT stream_out(DWORD format, EDITSTREAM* stream)
    {
        if (!stream || !stream->pfnCallback)
            return 0;
        stream->dwError = 0;
        std::string bytes;
        QTextCursor c = textCursor();
        const bool selection = (format & SFF_SELECTION) != 0;
        if (format & SF_RTF)
            bytes = selection ? Rtf_from_selection(c) : Rtf_from_document(*document());
        else
        {
            QString t = selection ? c.selection().toPlainText() : toPlainText();
            t.replace(QChar('\n'), QStringLiteral("\r\n"));
            bytes = Ui_text(t);
        }
        size_t sent = 0;
        while (sent < bytes.size())
        {
            LONG count = static_cast<LONG>(std::min<size_t>(stream_chunk, bytes.size() - sent)), done = 0;
            DWORD error = stream->pfnCallback(stream->dwCookie, reinterpret_cast<BYTE*>(bytes.data() + sent), count, &done);
            if (error)
            {
                stream->dwError = error;
                break;
            }
            // A callback that takes nothing ends the transfer; otherwise the same chunk would be
            // offered forever.
            if (done <= 0)
                break;
            // A partial take resumes at the first byte not taken. The min keeps sent within the
            // data if the callback reports more than it was offered.
            sent += static_cast<size_t>(std::min(done, count));
        }
        return static_cast<LRESULT>(sent);
    }

    // Collects the whole stream before inserting, so neither an RTF group nor a multi-byte
    // character is split at a chunk border. After an error the bytes already read are still
    // inserted, and dwError holds the code.
    LRESULT stream_in(DWORD format, EDITSTREAM* stream)
    {
        if (!stream || !stream->pfnCallback)
            return 0;
        stream->dwError = 0;
        std::string bytes;
        BYTE buffer[stream_chunk];
        for (;;)
        {
            LONG done = 0;
            DWORD error = stream->pfnCallback(stream->dwCookie, buffer, stream_chunk, &done);
            if (error)
            {
                stream->dwError = error;
                break;
            }
            if (done <= 0)
                break;
            bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min(done, stream_chunk)));
        }
        QTextCursor c = textCursor();
        // Without SFF_SELECTION the new content replaces the whole document; with it, only the
        // current selection, or nothing if there is none.
        if (!(format & SFF_SELECTION))
            c.select(QTextCursor::Document);
        if (format & SF_RTF)
            Rtf_insert(c, bytes);
        else
            c.insertText(plain_from_windows(bytes.c_str()));
        return static_cast<LRESULT>(bytes.size());
    }

    void notify_link(UINT message, WPARAM wparam, LPARAM lparam)
    {
        // The message's coordinates are relative to the widget, but anchorAt and cursorForPosition
        // expect viewport ones, which differ by the frame and margins.
        QPoint p = viewport()->mapFrom(this, QPoint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)));
        if (anchorAt(p).isEmpty())
            return;
        QTextCursor at = cursorForPosition(p);
        QTextBlock block = at.block();
        CHARRANGE range{at.position(), at.position()};
        for (auto it = block.begin(); !it.atEnd(); ++it)
        {
            QTextFragment f = it.fragment();
            // Both ends count as inside, because the cursor position nearest the mouse may fall on
            // either side of a character. For a link from 5 to 10, position 10 still matches; if
            // no fragment does, the range stays empty at the cursor.
            if (f.position() <= at.position() && at.position() <= f.position() + f.length() && f.charFormat().isAnchor())
                range = {f.position(), f.position() + f.length()};
        }
        ENLINK link{};
        link.nmhdr.code = EN_LINK;
        link.msg = message;
        link.wParam = wparam;
        link.lParam = lparam;
        link.chrg = range;
        Ui_notify(Hwnd(), &link.nmhdr);
    }

    IRichEditOleCallback* m_callback = nullptr;  // not owned
    DWORD m_event_mask = ENM_NONE;
    RECT m_format{};
    // Tells a rectangle set to all zeros from one that was never set.
    bool m_format_set = false;
    bool m_dropping = false;
    int m_pictures = 0;
};
}  // namespace

// The style argument is not used; the look is read from the window when WM_CREATE arrives.
IWindowWidget* Ui_create_rich_edit(DWORD, QWidget* parent)
{
    return new CRichEditWidget(parent);  // owned by its Qt parent, or by DestroyWindow
}
