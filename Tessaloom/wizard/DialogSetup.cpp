#include "Tessaloom/wizard/DialogSetup.h"

#include "Tessaloom/resources/WizardDialogs.h"

CDialogSetup::CDialogSetup() : CUIDialogBase(nullptr, IDD_DIALOG_SETUP, nullptr, nullptr) {}
