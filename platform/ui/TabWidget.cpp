// Tab controls.
#include "platform/ui/WindowClasses.h"

#include <QTabBar>
#include <algorithm>

namespace
{
// A tab bar driven by messages. Changes made through Class_proc are wrapped in m_quiet, so
// TCN_SELCHANGE goes out for changes that come from elsewhere, such as a click.
class CTabWidget : public TWindowWidget<QTabBar>
{
public:
    explicit CTabWidget(QWidget* parent) : TWindowWidget<QTabBar>(parent)
    {
        setDrawBase(false);
        // Tabs keep their hinted width instead of stretching to fill the bar.
        setExpanding(false);
        connect(this, &QTabBar::currentChanged, [this](int) {
            // Qt emits currentChanged for changes made in code as well, so the flag is what tells
            // the two apart.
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
            // An index out of range appends: with 3 tabs, both -1 and 7 insert at 3. The first tab
            // inserted becomes current at once, which would send a notification without the flag.
            int at = insertTab(index < 0 || index > count() ? count() : index, item && (item->mask & TCIF_TEXT) ? Ui_item_text(item->pszText) : QString());
            m_quiet = false;
            return at;
        }
        case TCM_GETITEMCOUNT: return count();
        case TCM_GETCURSEL: return currentIndex();
        case TCM_SETCURSEL:
        {
            int old = currentIndex();
            // A bad index leaves the selection as it is.
            if (index < 0 || index >= count())
                return -1;
            m_quiet = true;
            setCurrentIndex(index);
            m_quiet = false;
            return old;
        }
        case TCM_DELETEALLITEMS:
            m_quiet = true;
            // Removing the current tab moves the selection to a neighbour, so the flag has to
            // cover the whole loop.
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
            // The low word is the width and the high word the height, so MAKELONG(80, 20) makes
            // tabs of 80 × 20.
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
        // Owner-drawn tabs get no base painting at all; each is handed to Ui_draw_item with its
        // index and rectangle.
        HDC dc = GetDC(h);
        for (int i = 0; i < count(); ++i)
            Ui_draw_item(h, dc, ODT_TAB, static_cast<UINT>(i), i == currentIndex() ? ODS_SELECTED : 0, tabRect(i));
        ReleaseDC(h, dc);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // A width of 0 returns to the size Qt works out from the tab's content.
        return m_size.width() > 0 ? m_size : QTabBar::tabSizeHint(index);
    }

private:
    bool m_quiet = false;
    QSize m_size;
};
}  // namespace

IWindowWidget* Ui_create_tab(DWORD, QWidget* parent) { return new CTabWidget(parent); }
