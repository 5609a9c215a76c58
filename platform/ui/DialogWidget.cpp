// The plain window and dialog class: Cancel on close, the default button's id.
#include "platform/ui/WindowClasses.h"


namespace
{
// Supplies the default behaviour of plain windows and dialogs; messages not handled here go on to
// Ui_default_proc.
class CDialogWidget : public TWindowWidget<QWidget>
{
public:
    explicit CDialogWidget(QWidget* parent) : TWindowWidget<QWidget>(parent) {}
    LRESULT Class_proc(UINT message, WPARAM wparam, LPARAM lparam) override
    {
        HWND h = Hwnd();
        switch (message)
        {
        case WM_CLOSE:
            // Closing sends the command a Cancel button would send, so both end in the same
            // handler. The window is not destroyed here.
            SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
            return 0;
        case DM_GETDEFID:
            // The first default push button among the direct children wins, with IDOK as the
            // fallback. The button type is a value within the masked bits, not a single flag.
            for (HWND child = GetWindow(h, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (child->class_name == WC_BUTTON && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELONG(child->id, 0x534B);
            return MAKELONG(IDOK, 0x534B);
        case WM_INITDIALOG: return TRUE;
        case WM_NCDESTROY:
            if (h->dialog && h->dialog->font)
            {
                // Frees the font handed over at creation; a stock font was recorded as null and is
                // left alone.
                DeleteObject(h->dialog->font);
                h->dialog->font = nullptr;
            }
            return 0;
        default: return Ui_default_proc(h, message, wparam, lparam);
        }
    }
};
}  // namespace

IWindowWidget* Ui_create_dialog(DWORD, QWidget* parent) { return new CDialogWidget(parent); }
