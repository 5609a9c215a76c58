/*
 * Builds the four step buttons from one table and turns their clicks into calls on the main window
 * or into a processing run. OnInitDialog gives each button its text, font and images but leaves
 * its enabled state alone; that is set by UpdateStepButtons, which reads the photo step's count at
 * the moment of the call. It therefore has to be called again whenever that count may have changed
 * between zero and more.
 */
#include "Tessaloom/wizard/DialogNavigator.h"

#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "platform/ui/Dialog.h"

namespace
{
// CreatePointFont counts in tenths of a point, so 80 is 8 points.
constexpr int button_tenths_of_point = 80;
constexpr const char* button_face = "Arial";
// The caption sits right of the glyph disc that the images carry.
constexpr int caption_left = 35, caption_top = 0;
constexpr UINT caption_width = 60, caption_height = 0;

// One row per button. The pointer to member names a button without an object, so the table can be
// static and is applied to the dialog with this->*.
struct SStepButton
{
    CUIButton CDialogNavigator::*button;
    const char* text_key;
    const char* stem;
    bool has_disabled_image;
};
}

BEGIN_MESSAGE_MAP(CDialogNavigator, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_NAV_ADD_PHOTOS, OnAddPhotos)
    ON_BN_CLICKED(IDC_BUTTON_NAV_ADD_FILTERS, OnAddFilters)
    ON_BN_CLICKED(IDC_BUTTON_NAV_SETUP, OnSetup)
    ON_BN_CLICKED(IDC_BUTTON_NAV_PROCESS, OnProcess)
END_MESSAGE_MAP()

CDialogNavigator::CDialogNavigator() : CUIDialogBase(nullptr, IDD_DIALOG_NAVIGATOR, nullptr, nullptr) {}

void CDialogNavigator::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_BUTTON_NAV_ADD_PHOTOS, m_add_photos);
    DDX_Control(dx, IDC_BUTTON_NAV_ADD_FILTERS, m_add_filters);
    DDX_Control(dx, IDC_BUTTON_NAV_SETUP, m_setup);
    DDX_Control(dx, IDC_BUTTON_NAV_PROCESS, m_process);
}

BOOL CDialogNavigator::OnInitDialog()
{
    CUIDialogBase::OnInitDialog();
    static const SStepButton buttons[] = {
        {&CDialogNavigator::m_add_photos, "button_add_photos", "button_navigator_add_photos", false},
        {&CDialogNavigator::m_add_filters, "button_add_filters", "button_navigator_add_filters", true},
        {&CDialogNavigator::m_setup, "button_setup", "button_navigator_setup", true},
        {&CDialogNavigator::m_process, "button_process", "button_navigator_process", true},
    };
    const CLanguageSection texts("navigator");
    for (const SStepButton& b : buttons)
    {
        CUIButton& button = this->*b.button;
        button.SetWindowTextA(texts.Text(b.text_key).c_str());
        CFont font;  // the button keeps the handle
        font.CreatePointFont(button_tenths_of_point, button_face);
        // Detach takes the handle out of the local CFont, whose destructor would otherwise delete
        // the font at the end of this pass.
        button.Set_font(font.Detach());
        button.Set_text_color(RGB(255, 255, 255));
        button.Set_content_rect(caption_left, caption_top, caption_width, caption_height);
        const std::string stem = b.stem;
        // The stem "button_navigator_setup" gives "button_navigator_setup_normal", "_pressed",
        // "_hot" and "_disabled" in the same way. Add Photos passes null for the last, as
        // UpdateStepButtons never disables it.
        Skin_button(button, (stem + "_normal").c_str(), (stem + "_pressed").c_str(), (stem + "_hot").c_str(),
                    b.has_disabled_image ? (stem + "_disabled").c_str() : nullptr);
    }
    return TRUE;
}

void CDialogNavigator::UpdateStepButtons()
{
    const BOOL has_photos = CDialogStepAddFile::Instance().Get_photo_count() > 0;
    // Add Photos is left out: with an empty list it is the way to get the first photo in.
    for (CUIButton* button : {&m_add_filters, &m_setup, &m_process})
        button->EnableWindow(has_photos);
}

void CDialogNavigator::OnAddPhotos()
{
    CPallworthDlg::Instance().ShowAddPhotosStep();
}

void CDialogNavigator::OnAddFilters()
{
    CPallworthDlg::Instance().ShowAddFiltersStep();
}

void CDialogNavigator::OnSetup()
{
    CPallworthDlg::Instance().ShowSetupStep();
}

// The run lives on the stack and DoModal returns only when its dialog has ended, so each click
// starts with a fresh CDialogProcess.
void CDialogNavigator::OnProcess()
{
    CDialogProcess run(&CPallworthDlg::Instance());
    run.DoModal();
}
