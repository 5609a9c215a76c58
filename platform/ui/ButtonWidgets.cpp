// Buttons: push buttons (owner-drawn too), check boxes, radio buttons and group boxes.
#include "platform/ui/WindowClasses.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <type_traits>
#include <vector>

namespace
{
// Translates both ways: window messages become calls on the Qt button, and Qt's click becomes
// BN_CLICKED for the parent. The check state lives in the Qt widget, the style in the window
// record, where painting and clicks read it anew each time.
template <class Base>
class TButtonWidget : public TWindowWidget<Base>
{
public:
    explicit TButtonWidget(QWidget* parent) : TWindowWidget<Base>(parent)
    {
        // Qt would make radio buttons exclusive among all siblings of one parent; clicked() does
        // it by WS_GROUP instead.
        if constexpr (!std::is_same_v<Base, QPushButton>)
            this->setAutoExclusive(false);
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
            if constexpr (std::is_same_v<Base, QCheckBox>)
                return this->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : this->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            return this->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if constexpr (std::is_same_v<Base, QCheckBox>)
            {
                if (wparam == BST_INDETERMINATE)
                {
                    this->setTristate(true);
                    this->setCheckState(Qt::PartiallyChecked);
                    return 0;
                }
            }
            // setChecked does not emit clicked, so setting the state by message sends the parent
            // no BN_CLICKED. BM_CLICK does, as click() emits it.
            if (this->isCheckable())
                this->setChecked(wparam == BST_CHECKED);
            return 0;
        case BM_GETSTATE:
            return (this->isCheckable() && this->isChecked() ? BST_CHECKED : 0) | (this->isDown() ? BST_PUSHED : 0) |
                   (this->hasFocus() ? BST_FOCUS : 0);
        case BM_SETSTATE: this->setDown(wparam != 0); return 0;
        case BM_CLICK: this->click(); return 0;
        case BM_SETSTYLE:
            // Replaces the low word only; the high word holds the WS_ bits, among them WS_GROUP,
            // which clicked() needs.
            h->style = (h->style & ~0xFFFFu) | static_cast<DWORD>(wparam & 0xFFFF);
            if (lparam)
                this->update();
            return 0;
        case WM_SETTEXT:
            // Must come first: the text shown is read back from the window record that this call
            // updates.
            Ui_default_proc(h, message, wparam, lparam);
            this->setText(Ui_qtext(h->text.c_str()));
            return TRUE;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }

    void Paint_class(QEvent* event) override
    {
        HWND h = this->Hwnd();
        // Button types are values within the mask, not separate flags, so they are compared whole.
        // An owner-drawn button skips Qt's painting entirely.
        if ((h->style & BS_TYPEMASK) == BS_OWNERDRAW)
        {
            HDC dc = GetDC(h);
            Ui_draw_item(h, dc, ODT_BUTTON, 0, (this->isDown() ? ODS_SELECTED : 0) | (this->isEnabled() ? 0 : ODS_DISABLED), this->rect());
            ReleaseDC(h, dc);
            return;
        }
        if constexpr (!std::is_same_v<Base, QPushButton>)
            Ui_paint_ctlcolor(h, WM_CTLCOLORSTATIC);
        this->Base_event(event);
    }

private:
    void clicked()
    {
        HWND h = this->Hwnd();
        if constexpr (std::is_same_v<Base, QRadioButton>)
        {
            // Auto radio buttons are exclusive within their group: from the WS_GROUP button
            // down the Z order to the next one.
            if ((h->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            {
                // Without Qt's exclusiveness a click on a checked radio button unchecks it, so it
                // is checked again here.
                this->setChecked(true);
                HWND parent = Ui_parent_of(h);
                std::vector<HWND> group;
                // Collects siblings, starting afresh at each WS_GROUP until the group holds h.
                // With A and C carrying WS_GROUP in the order A, B, C, D, a click on B stops at C
                // with A and B; a click on D drops those and ends with C and D.
                for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
                {
                    if (c->style & WS_GROUP)
                    {
                        if (std::find(group.begin(), group.end(), h) != group.end())
                            break;
                        group.clear();
                    }
                    group.push_back(c);
                }
                // A group may hold other controls too, so only auto radio buttons are unchecked.
                // BM_SETCHECK raises no click, so this does not come back here.
                for (HWND c : group)
                    if (c != h && c->class_name == WC_BUTTON && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        // Sent last, so a parent that asks for check states in its handler finds the group
        // settled.
        Ui_notify_parent(h, BN_CLICKED);
    }
};

class CGroupWidget : public TWindowWidget<QGroupBox>
{
public:
    explicit CGroupWidget(QWidget* parent) : TWindowWidget<QGroupBox>(parent)
    {
        // Lets the mouse through to controls the box surrounds, even where it lies above them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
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
}  // namespace

// The type is read once, to choose the widget; a later BM_SETSTYLE does not exchange it.
// Owner-drawn buttons take the default branch, as Paint_class tells them apart by style.
IWindowWidget* Ui_create_button(DWORD style, QWidget* parent)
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
