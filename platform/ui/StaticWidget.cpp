// Statics: text, bitmap and owner-drawn.
#include "platform/ui/WindowClasses.h"

#include <QLabel>
#include <QPixmap>

namespace
{
// A label driven by messages: text and image arrive through Class_proc, and the style bits set
// alignment and wrapping. Owner-drawn statics skip the label's own painting.
class CStaticWidget : public TWindowWidget<QLabel>
{
public:
    explicit CStaticWidget(QWidget* parent) : TWindowWidget<QLabel>(parent)
    {
        // Clicks pass through to the widget beneath instead of stopping at the label.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without this Qt may detect markup, and a text such as <b>x</b> would lose its tags.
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
            // Runs before the label is updated, because the label's text is taken from h->text
            // afterwards.
            Ui_default_proc(h, message, wparam, lparam);
            setText(Ui_plain_label(h->text));
            return TRUE;
        case STM_SETIMAGE:
        {
            HGDIOBJ old = m_image;
            m_image = reinterpret_cast<HGDIOBJ>(lparam);
            // A handle of another type, or null, clears the label but is still recorded for
            // STM_GETIMAGE. The previous handle goes back to the sender and is not freed here.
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
        HWND h = Hwnd();
        if ((h->style & SS_TYPEMASK) == SS_OWNERDRAW)
        {
            HDC dc = GetDC(h);
            Ui_draw_item(h, dc, ODT_STATIC, 0, isEnabled() ? 0 : ODS_DISABLED, rect());
            ReleaseDC(h, dc);
            return;
        }
        Ui_paint_ctlcolor(h, WM_CTLCOLORSTATIC);
        Base_event(event);
    }

private:
    void apply_style()
    {
        DWORD type = Hwnd()->style & SS_TYPEMASK;
        Qt::Alignment align = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        setAlignment(align | ((Hwnd()->style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
        // Left, center and right are types 0 to 2 and wrap; a higher one such as SS_LEFTNOWORDWRAP
        // (12) does not.
        setWordWrap(type <= SS_RIGHT);
    }
    HGDIOBJ m_image = nullptr;
};
}  // namespace

IWindowWidget* Ui_create_static(DWORD, QWidget* parent) { return new CStaticWidget(parent); }
