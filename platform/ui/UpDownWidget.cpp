// Up-down controls and their buddy edits.
#include "platform/ui/WindowClasses.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <cstring>

namespace
{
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
            if (h->style & UDS_AUTOBUDDY)
                set_buddy(GetWindow(h, GW_HWNDPREV));
            return 0;
        case WM_SIZE: layout_arrows(); return 0;
        case UDM_SETBUDDY: { HWND old = m_buddy; set_buddy(reinterpret_cast<HWND>(wparam)); return reinterpret_cast<LRESULT>(old); }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(IsWindow(m_buddy) ? m_buddy : nullptr);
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
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Editing done: the buddy shows the position its number was taken as.
        if (event->type() == QEvent::FocusOut && IsWindow(m_buddy) && watched == m_buddy->widget &&
            ends_editing(static_cast<QFocusEvent*>(event)->reason()))
            read_buddy(true);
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
    // Focus that leaves for the field's context menu or another window comes back to the text
    // as it was typed: a paste from that menu goes into it.
    static bool ends_editing(Qt::FocusReason reason)
    {
        return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    }
    void layout_arrows()
    {
        int half = height() / 2;
        m_up->setGeometry(0, 0, width(), half);
        m_down->setGeometry(0, half, width(), height() - half);
    }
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
    // Takes the buddy's number as the position, held to the range. A number out of the range
    // is shown as the position it was taken as once no digit typed after it could bring it
    // back (past the end away from zero), or once editing is finished; so is the position
    // kept for a text that is no number, once editing is finished.
    bool read_buddy(bool finished = false)
    {
        if (!IsWindow(m_buddy) || !(Hwnd()->style & UDS_SETBUDDYINT))
            return true;
        char text[64] = {};
        GetWindowTextA(m_buddy, text, sizeof text);
        std::string s(text);
        s.erase(std::remove(s.begin(), s.end(), ','), s.end());
        char* end = nullptr;
        long value = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || !end || *end != '\0')
        {
            // The position stays the last valid one.
            if (finished)
                SetWindowTextA(m_buddy, std::to_string(m_pos).c_str());
            return false;
        }
        m_pos = clamp(value);
        const bool beyond_reach = (value > m_pos && value > 0) || (value < m_pos && value < 0);
        if (m_pos != value && (finished || beyond_reach))
            SetWindowTextA(m_buddy, std::to_string(m_pos).c_str());
        return true;
    }
    int clamp(long pos) const
    {
        int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
        return static_cast<int>(std::clamp<long>(pos, lo, hi));
    }
    void set_pos(int pos)
    {
        m_pos = clamp(pos);
        if (IsWindow(m_buddy) && (Hwnd()->style & UDS_SETBUDDYINT))
            SetWindowTextA(m_buddy, std::to_string(m_pos).c_str());
    }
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
        int target = m_pos + change.iDelta;
        int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
        if ((h->style & UDS_WRAP) && (target < lo || target > hi))
            target = target < lo ? hi : lo;
        set_pos(target);
        if (HWND parent = Ui_parent_of(h))
            SendMessageA(parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, m_pos), reinterpret_cast<LPARAM>(h));
    }
    QToolButton* m_up;  // owned by Qt: a child of this widget
    QToolButton* m_down;  // owned by Qt: a child of this widget
    HWND m_buddy = nullptr;
    int m_lower = 100, m_upper = 0, m_pos = 0;  // the control's own default range
};
}  // namespace

IWindowWidget* Ui_create_up_down(DWORD, QWidget* parent) { return new CUpDownWidget(parent); }
