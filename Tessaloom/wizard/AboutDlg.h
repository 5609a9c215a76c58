// The About box: the application's icon, two lines of text and OK.
#pragma once

#include "platform/ui/Dialog.h"

class CAboutDlg : public CDialogEx
{
public:
    CAboutDlg();
};
