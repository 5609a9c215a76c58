// A slider drawn from a stretched background image and a thumb image centred on the platform's
// thumb position; the platform paints neither channel nor thumb.
#pragma once

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUISliderCtrl : public CSliderCtrl, public CUIControlBase
{
public:
    CUISliderCtrl();
    ~CUISliderCtrl() override;

    // The thumb image; no resizing, no redraw. The background is SetImageResource's.
    void Set_sliderbar_resource(const char* name);
    // Where the background is drawn, from the slider's top-left corner.
    void Set_background_offset(int x, int y);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnCustomDraw(NMHDR* header, LRESULT* result);

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    CZImage m_thumb;
    int m_offset_x = 0;
    int m_offset_y = 0;
    // The thumb rectangle last composed; a repaint that finds it unchanged asks for nothing.
    CRect m_composed_thumb;
    bool m_composed = false;
};
