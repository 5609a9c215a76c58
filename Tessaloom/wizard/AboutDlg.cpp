/*
 * Binds the dialog's icon control to a CIconStatic, whose DrawItem paints the application's main
 * icon.
 */
#include "Tessaloom/wizard/AboutDlg.h"

#include "Tessaloom/resources/WizardDialogs.h"
#include "platform/ui/WinApp.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_STATIC_ABOUT_ICON, m_icon);
}

void CAboutDlg::CIconStatic::DrawItem(LPDRAWITEMSTRUCT item)
{
    // Without an application object or a loadable icon nothing is drawn.
    if (HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : nullptr)
        DrawIcon(item->hDC, item->rcItem.left, item->rcItem.top, icon);
}
