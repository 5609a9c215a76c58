// The About box: the application's icon, two lines of text and OK.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CAboutDlg : public CDialogEx
{
public:
    CAboutDlg();
    void DoDataExchange(CDataExchange* dx) override;

private:
    // Draws the application's icon.
    class CIconStatic : public CStatic
    {
    public:
        void DrawItem(LPDRAWITEMSTRUCT item) override;
    };

    CIconStatic m_icon;
};
