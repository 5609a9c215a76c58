/*
 * Draws push button bevels with Qt's style in answer to theme calls. Opening looks for the button
 * class in a list and returns a small heap handle that remembers the window. Drawing takes the
 * style from that window's widget, or from the application when there is none, and closing frees
 * the handle.
 */
#include "platform/ui/Theme.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <string>

#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

struct HTHEME__
{
    HWND hwnd;  // not owned; may be null
};

namespace
{
// Compares whole entries exactly. For "Edit;Button" the first pass takes 0 to 4, the second starts
// at 5, ends at 11 and matches; "Buttons" would not.
bool lists_button(const std::string& list)
{
    size_t start = 0;
    while (start <= list.size())
    {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (list.compare(start, end - start, "Button") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
}

HTHEME OpenThemeDataA(HWND hwnd, LPCSTR class_list)
{
    if (!class_list || !lists_button(class_list))
        return nullptr;
    Ui_startup();
    return new HTHEME__{IsWindow(hwnd) ? hwnd : nullptr};  // owned by the caller until CloseThemeData
}

HTHEME OpenThemeData(HWND hwnd, const wchar_t* class_list)
{
    if (!class_list)
        return nullptr;
    return OpenThemeDataA(hwnd, Ui_text(QString::fromWCharArray(class_list)).c_str());
}

HRESULT CloseThemeData(HTHEME theme)
{
    delete theme;
    return S_OK;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip)
{
    if (!theme)
        return E_HANDLE;
    if (!dc || !rect || part != BP_PUSHBUTTON)
        return E_INVALIDARG;
    QPainter* p = Ui_dc_painter(dc);
    if (!p)
        return S_OK;
    QStyleOptionButton option;
    option.rect = Ui_qrect(*rect);
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    switch (state)
    {
    case PBS_HOT: option.state |= QStyle::State_MouseOver; break;
    // Pressed and disabled replace the state instead of adding to it, because raised and enabled
    // respectively must go.
    case PBS_PRESSED: option.state = QStyle::State_Enabled | QStyle::State_Sunken; break;
    case PBS_DISABLED: option.state = QStyle::State_Raised; break;
    case PBS_DEFAULTED: option.features |= QStyleOptionButton::DefaultButton; break;
    default: break;
    }
    // Checked again here because the window may have been destroyed since the handle was opened.
    QWidget* widget = IsWindow(theme->hwnd) ? theme->hwnd->widget : nullptr;
    QStyle* style = widget ? widget->style() : QApplication::style();
    p->save();
    // Intersecting narrows a clip the painter already has, and the restore below puts that one
    // back.
    if (clip)
        p->setClipRect(Ui_qrect(*clip), Qt::IntersectClip);
    style->drawControl(QStyle::CE_PushButtonBevel, &option, p, widget);
    p->restore();
    return S_OK;
}
