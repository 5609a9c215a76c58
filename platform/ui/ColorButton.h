// The class library's colour button: a push button that shows its colour and, when clicked,
// lets the user choose another in the colour dialog; the parent hears BN_CLICKED only when
// the colour changed. The colour is read from the object, so any thread may read it.
#pragma once

#include <atomic>

#include "platform/ui/Controls.h"

struct CHOOSECOLORA
{
    DWORD lStructSize;
    HWND hwndOwner;
    COLORREF rgbResult;  // in: the initial colour; out: the chosen one
    DWORD Flags;
};
constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2;

// Runs the colour dialog modally (non-native, so the UI tick keeps running); TRUE on OK.
BOOL ChooseColorA(CHOOSECOLORA* choose);
#define ChooseColor ChooseColorA

class CMFCColorButton : public CButton
{
public:
    COLORREF GetColor() const { return m_color.load(); }
    void SetColor(COLORREF colour);

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    void PreSubclassWindow() override;

protected:
    BOOL On_clicked();

    DECLARE_MESSAGE_MAP()

private:
    std::atomic<COLORREF> m_color{0};
    bool m_notifying = false;
};
