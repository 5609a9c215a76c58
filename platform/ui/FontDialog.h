// The common font dialog: installed font families (fontconfig, through Qt) in the face list,
// point sizes in the size list, a template of the caller's own and a hook procedure that sees
// every message before the dialog, as the platform's font dialog offers them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

typedef UINT_PTR (*LPCFHOOKPROC)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

struct CHOOSEFONTA
{
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONTA* lpLogFont;  // not owned: the caller's font, read and filled
    int iPointSize;  // tenths of a point, set on OK
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
};

constexpr DWORD CF_SCREENFONTS = 0x1, CF_ENABLEHOOK = 0x8, CF_ENABLETEMPLATE = 0x10, CF_INITTOLOGFONTSTRUCT = 0x40,
                CF_EFFECTS = 0x100, CF_FORCEFONTEXIST = 0x10000, CF_NOSCRIPTSEL = 0x800000, CF_NOVERTFONTS = 0x1000000;

// The dialog's control ids, which a template of the caller's own keeps.
constexpr int chx1 = 1040, chx2 = 1041, grp1 = 1072, grp2 = 1073, psh3 = 1026, psh15 = 1038, stc1 = 1088, stc2 = 1089,
              stc3 = 1090, stc4 = 1091, stc5 = 1092, stc7 = 1094, cmb1 = 1136, cmb2 = 1137, cmb3 = 1138, cmb4 = 1139,
              cmb5 = 1140;

class CFontDialog : public CDialog
{
public:
    // flags: CF_* besides the two the dialog adds itself (initialise from the font when one
    // is given, enable the hook).
    explicit CFontDialog(const LOGFONTA* initial = nullptr, DWORD flags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* printer = nullptr, CWnd* parent = nullptr);

    // IDOK or IDCANCEL.
    INT_PTR DoModal() override;
    std::string GetFaceName() const { return m_lf.lfFaceName; }
    // Tenths of a point.
    int GetSize() const { return m_cf.iPointSize; }

    CHOOSEFONTA m_cf{};
    LOGFONTA m_lf{};

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
};

// The installed font families, sorted, as the face list shows them.
std::vector<std::string> Ui_font_families();
// The family the system draws for a face name ("Arial" may be drawn by a look-alike).
std::string Ui_resolved_font_family(const char* face);
