// A list view printed into its dialog's composition, with an owner-drawn column header on a
// light blue background.
#pragma once

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

// The list's column header: every column owner-drawn, left-aligned, none looking pressable.
class CUIHeaderCtrl : public CHeaderCtrl
{
public:
    BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    BOOL OnEraseBkgnd(CDC* dc);

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()
};

class CUIListCtrl : public CListCtrl, public CUIControlBase
{
public:
    CUIListCtrl();
    ~CUIListCtrl() override;

    BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    CUIHeaderCtrl m_header;
};
