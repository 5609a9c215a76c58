/*
 * Lets the user pick a face and size in the platform's font dialog and hands them back in the
 * filter's form. Choose_font turns the face and size into a LOGFONT and runs a chooser on it.
 * While the dialog is open, its messages reach a static hook, which finds the chooser through
 * shared state, strips the face list once at start and rebuilds the sample font from the lists'
 * texts when a short timer runs out. The pitch measured on that font returns to the class as a
 * window message that shows or hides the mark.
 */
#include "Tessaloom/imagefilters/FontChooserDialog.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Tessaloom/resources/FontChooserTemplate.h"
#include "platform/ui/Controls.h"

namespace
{
constexpr UINT WM_SHOW_MONOSPACED = WM_USER + 1;
constexpr UINT_PTR sample_timer = 1;
constexpr UINT sample_delay_ms = 50;

struct SScript
{
    const char* name;
    BYTE charset;
};
const SScript scripts[] = {
    {"Ansi", 0},       {"Western", 0},     {"Default", 1},         {"Symbol", 2},   {"MAC", 77},
    {"Shift Jis", 128}, {"Hangul", 129},   {"Johab", 130},         {"Gb2312", 134}, {"Chinese Big5", 136},
    {"Greek", 161},    {"Turkish", 162},   {"Vietnamese", 163},    {"Hebrew", 177}, {"Arabic", 178},
    {"Baltic", 186},   {"Russian", 204},   {"Thai", 222},          {"Eastern Europe", 238}, {"OEM", 255},
    {"OEM/DOS", 255},
};

// Case is ignored, so "greek" gives 161 as "Greek" does; a name that is not in the table gives
// DEFAULT_CHARSET.
BYTE charset_of(const std::string& script)
{
    for (const SScript& row : scripts)
        if (strcasecmp(row.name, script.c_str()) == 0)
            return row.charset;
    return DEFAULT_CHARSET;
}

// One chooser is open at a time, on the UI thread: the hook finds it and its sample font here.
struct SChooserState
{
    CFontChooserDialog* current = nullptr;  // not owned
    HFONT sample_font = nullptr;             // owned by the open chooser
};
SChooserState& state()
{
    static SChooserState chooser_state;
    return chooser_state;
}

void release_sample_font()
{
    if (state().sample_font)
        DeleteObject(state().sample_font);
    // Cleared so that a second call, such as the destructor's, does not delete the same handle
    // twice.
    state().sample_font = nullptr;
}

// A list's text: its edit text, else its selected entry, else its first; "" when it has none.
std::string list_text(HWND dialog, int id, const char* fallback)
{
    HWND list = GetDlgItem(dialog, id);
    if (!list)
        return fallback;
    char text[256] = {};
    GetWindowTextA(list, text, sizeof text);
    if (text[0])
        return text;
    LRESULT index = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (index < 0)
        index = 0;
    // The length is asked first because CB_GETLBTEXT copies without a bound: 255 bytes and the
    // terminator just fit. An empty list, a longer entry or an empty one ends at the fallback.
    if (SendMessageA(list, CB_GETCOUNT, 0, 0) > index &&
        SendMessageA(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < static_cast<LRESULT>(sizeof text) &&
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)) > 0)
        return text;
    return fallback;
}

// Italic or bold, measured as the system draws the face at regular weight; false when the
// face cannot be made or measured.
bool is_styled_face(HDC dc, const char* face, bool& fixed_pitch)
{
    LOGFONTA lf{};
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Cut to what the face name holds, as the system cuts it.
    std::memcpy(lf.lfFaceName, face, std::min(std::strlen(face), sizeof lf.lfFaceName - 1));
    HFONT font = CreateFontIndirectA(&lf);
    if (!font)
        return false;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    const bool measured = GetTextMetricsA(dc, &metrics) != FALSE;
    SIZE w{}, bang{};
    GetTextExtentPoint32A(dc, "W", 1, &w);
    GetTextExtentPoint32A(dc, "!", 1, &bang);
    // A wide and a narrow letter of equal width mean fixed pitch; symbol fonts are left out
    // whatever their widths.
    fixed_pitch = w.cx == bang.cx && metrics.tmCharSet != SYMBOL_CHARSET;
    // A font still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(font);
    // Regular (400) and medium (500) weights pass; semi-bold (600) and up count as styled.
    return measured && (metrics.tmItalic || metrics.tmWeight > 500);
}

// Makes the sample font from the lists; false when there is no sample static.
bool rebuild_sample_font(HWND dialog)
{
    const std::string script = list_text(dialog, cmb5, "Western");
    const int points = atoi(list_text(dialog, cmb3, "10").c_str());
    const std::string face = list_text(dialog, cmb1, "Courier New");
    HDC screen = GetDC(nullptr);
    // Points to pixels at 72 points to the inch: 10 points at 96 dpi is 13.33, rounded to 13.
    const int height = static_cast<int>(std::lround(points * static_cast<double>(GetDeviceCaps(screen, LOGPIXELSY)) / 72));
    ReleaseDC(nullptr, screen);
    // Tested before the release, so the existing font stays when there is nothing to show a new
    // one.
    if (!GetDlgItem(dialog, IDC_FONT_CHOOSER_SAMPLE))
        return false;
    release_sample_font();
    LOGFONTA lf{};
    // A negative height asks for the character height, without internal leading.
    lf.lfHeight = -height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = charset_of(script);
    std::strncpy(lf.lfFaceName, face.c_str(), std::min<size_t>(31, LF_FACESIZE - 1));
    state().sample_font = CreateFontIndirectA(&lf);
    return true;
}

// Measures the font that rebuild_sample_font has just stored, so it is called only after that
// returned true.
void report_pitch(HWND dialog)
{
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, state().sample_font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SIZE w{}, bang{};
    GetTextExtentPoint32A(dc, "W", 1, &w);
    GetTextExtentPoint32A(dc, "!", 1, &bang);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    const bool fixed = w.cx == bang.cx && metrics.tmCharSet != SYMBOL_CHARSET;
    SendMessageA(dialog, WM_SHOW_MONOSPACED, fixed ? 1 : 0, 0);
}
}  // namespace

BEGIN_MESSAGE_MAP(CFontChooserDialog, CFontDialog)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_SHOW_MONOSPACED, On_show_monospaced)
END_MESSAGE_MAP()

CFontChooserDialog::CFontChooserDialog(const LOGFONTA* initial)
    : CFontDialog(initial, CF_SCREENFONTS | CF_EFFECTS | CF_FORCEFONTEXIST | CF_NOSCRIPTSEL | CF_NOVERTFONTS)
{
    if (initial)
        m_face_name = initial->lfFaceName;
    state().current = this;
}

CFontChooserDialog::~CFontChooserDialog()
{
    release_sample_font();
    // A chooser constructed later may have taken the place; its entry must stay.
    if (state().current == this)
        state().current = nullptr;
}

CFontChooserDialog* CFontChooserDialog::Get_current() { return state().current; }

INT_PTR CFontChooserDialog::DoModal()
{
    Register_font_chooser_template();
    // Without these flags the dialog ignores the template name and the hook set below.
    m_cf.Flags |= CF_ENABLETEMPLATE | CF_ENABLEHOOK;
    m_cf.lpTemplateName = IDD_FONT_CHOOSER;
    m_cf.hInstance = GetModuleHandleA(nullptr);
    m_cf.lpfnHook = &CFontChooserDialog::Hook_proc;
    return CFontDialog::DoModal();
}

UINT_PTR CFontChooserDialog::Hook_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    CFontChooserDialog* chooser = state().current;
    switch (message)
    {
    case WM_INITDIALOG:
    {
        if (chooser)
            ::SetWindowTextA(dialog, chooser->m_title.c_str());
        HWND faces = ::GetDlgItem(dialog, cmb1);
        HDC dc = ::GetDC(dialog);
        // Runs from the last entry to the first: deleting entry 3 moves entry 4 down to 3, which
        // has already been checked.
        for (LRESULT i = ::SendMessageA(faces, CB_GETCOUNT, 0, 0) - 1; i >= 0; --i)
        {
            char face[256] = {};
            if (::SendMessageA(faces, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= static_cast<LRESULT>(sizeof face))
                continue;
            ::SendMessageA(faces, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(face));
            bool fixed = false;
            if (is_styled_face(dc, face, fixed))
                ::SendMessageA(faces, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
        }
        ::ReleaseDC(dialog, dc);
        // Deleting the selected face leaves no selection. CB_SETCURSEL sends no notification, so
        // CBN_SELCHANGE is sent by hand for the dialog to take up the new face.
        if (::SendMessageA(faces, CB_GETCURSEL, 0, 0) < 0 && ::SendMessageA(faces, CB_GETCOUNT, 0, 0) > 0)
        {
            ::SendMessageA(faces, CB_SETCURSEL, 0, 0);
            ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(faces));
        }
        if (rebuild_sample_font(dialog))
            report_pitch(dialog);
        ::SetTimer(dialog, sample_timer, sample_delay_ms, nullptr);
        break;
    }
    case WM_COMMAND:
        // Setting a running timer again restarts it: changes at 0, 30 and 60 ms give one rebuild,
        // at about 110 ms.
        if (HIWORD(wparam) == CBN_SELCHANGE)
            ::SetTimer(dialog, sample_timer, sample_delay_ms, nullptr);
        break;
    // Timers repeat until killed, so this one is stopped before the rebuild to fire once per burst
    // of changes.
    case WM_TIMER:
        if (wparam != sample_timer)
            break;
        ::KillTimer(dialog, sample_timer);
        if (rebuild_sample_font(dialog))
        {
            HWND sample = ::GetDlgItem(dialog, IDC_FONT_CHOOSER_SAMPLE);
            if (chooser)
                ::SetWindowTextA(sample, chooser->m_sample_text.c_str());
            ::SendMessageA(sample, WM_SETFONT, reinterpret_cast<WPARAM>(state().sample_font), TRUE);
            report_pitch(dialog);
            if (chooser)
                ++chooser->m_sample_builds;
        }
        break;
    default:
        break;
    }
    return 0;
}

HBRUSH CFontChooserDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    HBRUSH brush = CFontDialog::OnCtlColor(dc, wnd, kind);
    // Only the mark's text turns blue; the base class's brush still fills its background.
    if (wnd && wnd->GetDlgCtrlID() == IDC_FONT_CHOOSER_MONOSPACED)
        dc->SetTextColor(RGB(0, 0, 255));
    return brush;
}

LRESULT CFontChooserDialog::On_show_monospaced(WPARAM show, LPARAM)
{
    if (CWnd* mark = GetDlgItem(IDC_FONT_CHOOSER_MONOSPACED))
        mark->ShowWindow(show ? SW_SHOW : SW_HIDE);
    return 0;
}

bool Choose_font(std::string& face_name, int& font_size, CWnd* owner)
{
    std::string face = face_name;
    std::replace(face.begin(), face.end(), '-', ' ');
    CFont font;
    // Takes tenths of a point, so 120 is 12 points; GetLogFont then gives the pixel height that
    // the dialog starts from.
    font.CreatePointFont(font_size, face.c_str());
    LOGFONTA initial{};
    font.GetLogFont(&initial);
    font.DeleteObject();

    CFontChooserDialog chooser(&initial);
    chooser.m_pParentWnd = owner;
    if (chooser.DoModal() != IDOK)
        return false;
    face_name = chooser.GetFaceName();
    // Back to the filter's spelling: "Courier New" is stored as "Courier-New".
    std::replace(face_name.begin(), face_name.end(), ' ', '-');
    font_size = chooser.GetSize();
    return true;
}
