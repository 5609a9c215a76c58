// The font dialog over a dialog template: its lists filled from Qt's font database.
#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/Controls.h"
#include "platform/ui/FontDialog.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

namespace
{
// Each item is a child of the dialog and shown from the start; the styles specific to an item are
// added beside it.
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
// Added in this order to a size list without CBS_SORT: sorted as strings, 10 would come before 8.
const char* const point_sizes[] = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"};

// Used when the caller gives no template of its own.
const SDialogItemTemplate default_items[] = {
    {stc1, WC_STATIC, 7, 7, 120, 9, visible, "&Font:"},
    {cmb1, WC_COMBOBOX, 7, 18, 120, 90, visible | WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_SORT | CBS_HASSTRINGS, nullptr},
    {stc3, WC_STATIC, 134, 7, 40, 9, visible, "&Size:"},
    {cmb3, WC_COMBOBOX, 134, 18, 40, 90, visible | WS_TABSTOP | WS_VSCROLL | CBS_SIMPLE | CBS_HASSTRINGS, nullptr},
    {stc5, WC_STATIC, 7, 114, 167, 24, visible | SS_CENTER, "AaBbYyZz"},
    {IDOK, WC_BUTTON, 70, 144, 50, 14, visible | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 124, 144, 50, 14, visible | WS_TABSTOP, "Cancel"},
};
const SDialogTemplate default_template = {0, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 181, 165,
                                          "Font", 8, "MS Shell Dlg", default_items, sizeof default_items / sizeof default_items[0]};

// Vertical pixels per inch, the factor between points and font heights in OnInitDialog and OnOK;
// 96 is used when the device reports none.
int screen_dpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Prefers the selected item; with no selection, or an item too long for the buffer, it reads the
// window text, which is how a typed size such as 13 comes through.
std::string list_text(HWND list)
{
    char text[256] = {};
    const LRESULT selected = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected >= 0 && ::SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0) < static_cast<LRESULT>(sizeof text))
        ::SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
    else
        ::GetWindowTextA(list, text, sizeof text);
    return text;
}
}  // namespace

// Qt's font database needs the application object, so Ui_startup must run first; families that Qt
// marks as private are left out.
std::vector<std::string> Ui_font_families()
{
    Ui_startup();
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families())
        if (!QFontDatabase::isPrivateFamily(family))
            families.push_back(Ui_text(family));
    return families;
}

// QFontInfo reports the family Qt matched, not the one asked for. A null face is taken as an empty
// name.
std::string Ui_resolved_font_family(const char* face)
{
    Ui_startup();
    return Ui_text(QFontInfo(QFont(Ui_qtext(face ? face : ""))).family());
}

CFontDialog::CFontDialog(const LOGFONTA* initial, DWORD flags, CDC* printer, CWnd* parent) : CDialog(static_cast<LPCSTR>(nullptr), parent)
{
    m_cf.lStructSize = sizeof m_cf;
    m_cf.hDC = printer ? printer->m_hDC : nullptr;
    // Points into this object: what a hook changes through lpLogFont is m_lf itself. The caller's
    // initial font is copied and never written back.
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = flags | CF_ENABLEHOOK;
    if (initial)
    {
        m_lf = *initial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

// The template, its module and the hook are read from m_cf, so a caller sets them before this
// call. A template that is not found counts as a cancel, with no dialog shown.
INT_PTR CFontDialog::DoModal()
{
    const SDialogTemplate* dialog_template = &default_template;
    if (m_cf.Flags & CF_ENABLETEMPLATE)
    {
        HMODULE module = m_cf.hInstance ? m_cf.hInstance : GetModuleHandleA(nullptr);
        HRSRC resource = FindResourceA(module, m_cf.lpTemplateName, RT_DIALOG);
        if (!resource)
            return IDCANCEL;
        dialog_template = static_cast<const SDialogTemplate*>(LockResource(LoadResource(module, resource)));
    }
    m_cf.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    InitModalIndirect(dialog_template, m_pParentWnd);
    const INT_PTR result = CDialog::DoModal();
    // Any other end, a failure code included, is reported as a cancel.
    return result == IDOK ? IDOK : IDCANCEL;
}

BOOL CFontDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    HWND faces = ::GetDlgItem(m_hWnd, cmb1);
    HWND sizes = ::GetDlgItem(m_hWnd, cmb3);
    for (const std::string& family : Ui_font_families())
        ::SendMessageA(faces, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(family.c_str()));
    for (const char* size : point_sizes)
        ::SendMessageA(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));

    if (m_cf.Flags & CF_INITTOLOGFONTSTRUCT)
    {
        // The face as named, else the family that draws it; none when neither is listed.
        LRESULT index = ::SendMessageA(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(m_lf.lfFaceName));
        if (index < 0 && m_lf.lfFaceName[0])
        {
            const std::string resolved = Ui_resolved_font_family(m_lf.lfFaceName);
            index = ::SendMessageA(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(resolved.c_str()));
        }
        ::SendMessageA(faces, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        if (m_lf.lfHeight != 0)
        {
            // The sign is dropped, so cell heights and character heights are treated alike: -13 at
            // 96 dpi gives 13 * 72 / 96 = 9.75, shown as 10.
            const int points = static_cast<int>(std::lround(std::labs(m_lf.lfHeight) * 72.0 / screen_dpi()));
            const std::string text = std::to_string(points);
            const LRESULT size = ::SendMessageA(sizes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
            ::SendMessageA(sizes, CB_SETCURSEL, static_cast<WPARAM>(size), 0);
            // A size outside the list, such as 13 from a height of -17 at 96 dpi, goes into the
            // edit field. This follows CB_SETCURSEL because selecting -1 clears that field.
            if (size < 0)
                ::SetWindowTextA(sizes, text.c_str());
        }
    }
    return TRUE;
}

void CFontDialog::OnOK()
{
    HWND faces = ::GetDlgItem(m_hWnd, cmb1);
    const std::string face = list_text(faces);
    // atof gives 0 for text that is no number, which the test below refuses; fractions such as
    // 10.5 pass.
    const double points = atof(list_text(::GetDlgItem(m_hWnd, cmb3)).c_str());
    const bool listed = ::SendMessageA(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face.c_str())) >= 0;
    if (face.empty() || points <= 0 || ((m_cf.Flags & CF_FORCEFONTEXIST) && !listed))
        return;  // the dialog stays open, as it does for a face or size it cannot use
    // Cleared first so that nothing of a longer old name remains; copying at most LF_FACESIZE - 1
    // characters then leaves a terminating zero.
    std::memset(m_lf.lfFaceName, 0, sizeof m_lf.lfFaceName);
    std::strncpy(m_lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    // Negative asks for a character height: 10.5 points at 96 dpi give 10.5 * 96 / 72 = 14, stored
    // as -14, with iPointSize 105.
    m_lf.lfHeight = -static_cast<LONG>(std::lround(points * screen_dpi() / 72.0));
    m_lf.lfWeight = FW_NORMAL;
    m_cf.iPointSize = static_cast<int>(std::lround(points * 10));
    CDialog::OnOK();
}

// The dialog handles WM_INITDIALOG before the hook, which then gets &m_cf in place of lparam.
// Other messages reach the hook first, and a non-zero answer keeps them from the dialog.
LRESULT CFontDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
    const bool hooked = (m_cf.Flags & CF_ENABLEHOOK) && m_cf.lpfnHook;
    if (message == WM_INITDIALOG)
    {
        const LRESULT result = CDialog::WindowProc(message, wparam, lparam);
        if (hooked)
            m_cf.lpfnHook(m_hWnd, WM_INITDIALOG, wparam, reinterpret_cast<LPARAM>(&m_cf));
        return result;
    }
    if (hooked && m_hWnd)
        if (const UINT_PTR handled = m_cf.lpfnHook(m_hWnd, message, wparam, lparam))
            return static_cast<LRESULT>(handled);
    return CDialog::WindowProc(message, wparam, lparam);
}
