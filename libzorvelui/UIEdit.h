// An edit box that keeps painting itself: the dialog's composition leaves it out and lets it
// paint right after the composed picture reached the screen.
#pragma once

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/Controls.h"

class CUIEdit : public CEdit, public CUIControlBase
{
public:
    CUIEdit();
    ~CUIEdit() override;

    // Not bound to messages: a caller's way to have the box draw its client area now.
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);
    HBRUSH CtlColor(CDC* dc, UINT kind);

    DECLARE_MESSAGE_MAP()
};
