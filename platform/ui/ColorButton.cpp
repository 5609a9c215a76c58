// The colour button over an owner-drawn push button, and the colour dialog over Qt's.
#include <QColorDialog>

#include "platform/ui/ColorButton.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WindowCore.h"

namespace
{
// Lets the user pick a colour and shows the pick on an owner-drawn push button. A click reaches
// On_clicked, which runs ChooseColorA; that wraps a Qt colour dialog in a prompt, so the answer
// can come from the dialog or from the prompt itself. A changed colour is stored by SetColor,
// painted by DrawItem and then announced to the parent.
class CColorPrompt : public CPrompt
{
public:
    explicit CColorPrompt(QColorDialog& dialog) : CPrompt(EPromptKind::colour, "", "", 0), m_dialog(dialog) {}

protected:
    void close() override { m_dialog.reject(); }

private:
    QColorDialog& m_dialog;
};

COLORREF colorref(const QColor& colour) { return RGB(colour.red(), colour.green(), colour.blue()); }
}  // namespace

BOOL ChooseColorA(CHOOSECOLORA* choose)
{
    if (!choose)
        return FALSE;
    const COLORREF initial = choose->rgbResult;
    QColorDialog dialog(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)),
                        IsWindow(choose->hwndOwner) ? choose->hwndOwner->widget->window() : nullptr);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    CColorPrompt prompt(dialog);
    bool accepted = false;
    bool quit = false;
    Ui_run_prompt(prompt, [&] { accepted = dialog.exec() == QDialog::Accepted && !prompt.Is_answered(); },
                  [&] { quit = true; dialog.reject(); });
    if (quit)
        return FALSE;
    if (prompt.Is_answered())
    {
        if (prompt.Get_result() != IDOK)
            return FALSE;
        // An answered prompt may carry the colour as text: "#ff8000" gives red 255, green 128,
        // blue 0 and so 0x0080FF. With no text the colour showing in the dialog counts, and
        // unreadable text keeps the initial one.
        const QColor answer = prompt.Get_paths().empty() ? dialog.currentColor() : QColor(Ui_qtext(prompt.Get_paths().front().c_str()));
        choose->rgbResult = answer.isValid() ? colorref(answer) : initial;
        return TRUE;
    }
    if (!accepted)
        return FALSE;
    choose->rgbResult = colorref(dialog.selectedColor());
    return TRUE;
}

BEGIN_MESSAGE_MAP(CMFCColorButton, CButton)
    AFX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, BN_CLICKED, 0, 0, return self_->On_clicked() != FALSE)
END_MESSAGE_MAP()

void CMFCColorButton::PreSubclassWindow()
{
    CButton::PreSubclassWindow();
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void CMFCColorButton::SetColor(COLORREF colour)
{
    // Dropping the top byte keeps the stored value comparable with the masked one in On_clicked.
    m_color.store(colour & 0xFFFFFF);
    if (m_hWnd && IsWindow(m_hWnd))
        Invalidate(FALSE);
}

void CMFCColorButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    CDC* dc = CDC::FromHandle(item->hDC);
    CRect rect(item->rcItem);
    dc->FillSolidRect(&rect, RGB(128, 128, 128));
    rect.DeflateRect(3, 3);
    dc->FillSolidRect(&rect, GetColor());
}

// Handled here unless the button is passing its own change on to the parent.
BOOL CMFCColorButton::On_clicked()
{
    if (m_notifying)
        return FALSE;
    CHOOSECOLORA choose{sizeof(CHOOSECOLORA), GetParent() ? GetParent()->m_hWnd : nullptr, GetColor(), CC_RGBINIT | CC_FULLOPEN};
    if (!ChooseColorA(&choose) || (choose.rgbResult & 0xFFFFFF) == GetColor())
        return TRUE;
    // Stored before the parent is told, so its handler already reads the new colour. While
    // m_notifying is set the button declines the reflected message; otherwise the dialog would
    // open again.
    SetColor(choose.rgbResult);
    if (CWnd* parent = GetParent())
    {
        m_notifying = true;
        parent->SendMessageA(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
        m_notifying = false;
    }
    return TRUE;
}
