// The step bar shown with every wizard step: Add Photos, Add Filters, Setup and Process. The
// last three are usable only while the photo list has rows.
#pragma once

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"

class CDialogNavigator : public CUIDialogBase, public CSingleton<CDialogNavigator, 128>
{
    friend class CSingleton<CDialogNavigator, 128>;

public:
    using CSingleton<CDialogNavigator, 128>::Instance;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Enables Add Filters, Setup and Process exactly when the photo step lists a photo.
    void UpdateStepButtons();

    void OnAddPhotos();
    void OnAddFilters();
    void OnSetup();
    void OnProcess();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDialogNavigator();
    ~CDialogNavigator() override = default;

    CUIButton m_add_photos;
    CUIButton m_add_filters;
    CUIButton m_setup;
    CUIButton m_process;
};
