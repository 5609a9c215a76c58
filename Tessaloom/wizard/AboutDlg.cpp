#include "Tessaloom/wizard/AboutDlg.h"

#include "Tessaloom/resources/WizardDialogs.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}
