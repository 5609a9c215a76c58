// A push button drawn entirely from skin images: normal, pressed, hot and disabled faces, a
// latched pressed look set by its owner, a centred foreground image and a centred caption.
#pragma once

#include <string>

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUIButton : public CButton, public CUIControlBase
{
public:
    CUIButton();
    ~CUIButton() override;

    // Each reports whether the image loaded, except the pressed one, which always says true.
    bool SetDisabledBackResource(const char* name);
    bool SetPressedDownResource(const char* name);
    bool SetForgroundResource(const char* name);
    void Set_hot_item_image(const char* name);
    // The latched pressed look (a wizard's current step, say).
    void SetPressState(bool pressed);
    bool GetPressState() const { return m_press_state; }
    // Stored for the next composition; the button owns the font
    // handle from then on and deletes it when another replaces it and when the button goes, so
    // each button needs a handle of its own (never a stock font or one another control holds).
    void Set_text_color(COLORREF colour) { m_text_colour = colour; }
    void Set_font(void* font);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH CtlColor(CDC* dc, UINT kind);
    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    // Grows the window to hold the image at its natural size.
    void TestImageSize(CZImage image);
    // What decides the look: the face chosen, the caption and the enabled state.
    std::string look() const;

    CZImage m_disabled;
    bool m_press_state = false;
    CZImage m_pressed;
    CZImage m_foreground;
    CZImage m_hot;
    COLORREF m_text_colour = 0;
    HFONT m_font = nullptr;
    bool m_hover = false;
    // The look last composed: a platform repaint that finds it unchanged asks for nothing.
    std::string m_composed_look;
};
