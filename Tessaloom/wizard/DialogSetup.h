// The output setup step: for now the page; its folder, format and naming controls come with
// the step itself.
#pragma once

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvelui/UIDialogBase.h"

class CDialogSetup : public CUIDialogBase, public CSingleton<CDialogSetup, 128>
{
    friend class CSingleton<CDialogSetup, 128>;

public:
    using CSingleton<CDialogSetup, 128>::Instance;

private:
    CDialogSetup();
    ~CDialogSetup() override = default;
};
