// A text label drawn over an optional skin image; a longer text grows it, a shorter never
// shrinks it.
#pragma once

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUIStatic : public CStatic, public CUIControlBase
{
public:
    CUIStatic();
    ~CUIStatic() override;

    // Stored for the next composition; the static owns the font
    // handle from then on and deletes it when another replaces it and when the static goes, so
    // each static needs a handle of its own (never a stock font or one another control holds).
    void SetTextColor(COLORREF colour) { m_text_colour = colour; }
    void Set_font(void* font);
    void SetText(const char* text);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH CtlColor(CDC* dc, UINT kind);
    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_text_colour = 0;
    HFONT m_font = nullptr;
};
