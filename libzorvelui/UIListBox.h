// A list box whose items the dialog's composition draws, with a selection the control keeps
// itself: a press selects the item under it, nothing reaches the platform's own selection.
#pragma once

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUIListBox : public CListBox, public CUIControlBase
{
public:
    CUIListBox();
    ~CUIListBox() override;

    int GetCurSel() const { return m_cur_sel; }
    // -1 and no change for an index at or beyond the count; any smaller value (-1 clears) is
    // kept and 0 returned.
    int SetCurSel(int index);
    int InsertString(int index, const char* text);
    int AddString(const char* text);
    // For items inserted from now on; 0 leaves the platform's height.
    void SetItemHeight(UINT height) { m_item_height = height; }

    virtual void DrawItem(CDC* dc, CRect* rect, int index);
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void BeginDrawSelectedItemBackground(CDC* dc, CRect* rect, int index);
    void EndDrawSelectedItemBackground(CDC* dc);
    void DrawTransparentBackground(CDC* dc, CRect* rect);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnPaint();

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    int m_cur_sel = -1;
    UINT m_item_height = 0;
    COLORREF m_saved_text_colour = 0;
};
