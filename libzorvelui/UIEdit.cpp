/*
 * Draws the edit box's client area on demand by sending it WM_PRINTCLIENT with a device context,
 * and answers its reflected colour requests with white.
 */
#include "libzorvelui/UIEdit.h"


BEGIN_MESSAGE_MAP(CUIEdit, CEdit)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CUIEdit::CUIEdit() = default;
CUIEdit::~CUIEdit() = default;

void CUIEdit::OnPaint()
{
    PAINTSTRUCT paint;
    CDC* dc = BeginPaint(&paint);
    SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc ? dc->m_hDC : nullptr), PRF_CLIENT | PRF_ERASEBKGND);
    EndPaint(&paint);
}

// Draws through GetDC, so unlike OnPaint it is not limited to the update region and leaves that
// region pending.
void CUIEdit::OnMouseMove(UINT, CPoint)
{
    CDC* dc = GetDC();
    SendMessageA(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc ? dc->m_hDC : nullptr), PRF_CLIENT | PRF_ERASEBKGND);
    ReleaseDC(dc);
}

HBRUSH CUIEdit::CtlColor(CDC* dc, UINT) { return white_ctl_color(dc); }
