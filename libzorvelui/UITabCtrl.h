// A tab control whose tabs the dialog's composition draws, every one with the same skin
// image and no text.
#pragma once

#include <vector>

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUITabCtrl : public CTabCtrl, public CUIControlBase
{
public:
    CUITabCtrl();
    ~CUITabCtrl() override;

    // Sizes every tab to the image's natural size once the image is loaded and the window
    // exists.
    void SetTabImageResource(const char* name);
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL OnEraseBkgnd(CDC* dc);

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    void size_tabs();
    // What the composition last drew: the tabs' count and places.
    std::vector<CRect> tab_rects() const;

    CZImage m_tab_image;
    std::vector<CRect> m_composed;
};
