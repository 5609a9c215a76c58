// A static that draws itself: its owner-draw request and the print request with which a
// skinned dialog composes its children both paint into the surface given, and the
// background is never erased (the paint covers it, or draws over what lies beneath).
#pragma once

#include "platform/ui/Controls.h"

class CPaintedStatic : public CStatic
{
public:
    virtual void Paint(CDC* dc) = 0;
    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnPrintClient(WPARAM dc, LPARAM flags);

    DECLARE_MESSAGE_MAP()
};
