/*
 * Shows the start page and hands both of its choices to the main window. Initialisation skins the
 * two tiles and gives their captions translated text, colour and font; after that the page keeps
 * no state of its own, and either button ends in the add-photos step.
 */
#include "Tessaloom/wizard/DialogWelcome.h"

#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "Tessaloom/wizard/SkinnedButton.h"
#include "platform/ui/Dialog.h"

namespace
{
constexpr COLORREF caption_colour = RGB(3, 83, 212);
// CreatePointFont counts in tenths of a point, so 180 gives 18 points.
constexpr int caption_tenths_of_point = 180;
constexpr const char* caption_face = "Arial Rounded";
}

BEGIN_MESSAGE_MAP(CDialogWelcome, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_START, OnStart)
    ON_BN_CLICKED(IDC_BUTTON_LOAD_PROJECT, OnLoadProject)
END_MESSAGE_MAP()

CDialogWelcome::CDialogWelcome(CWnd* parent) : CUIDialogBase(nullptr, IDD_DIALOG_WELCOME, nullptr, parent) {}

void CDialogWelcome::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_BUTTON_START, m_start);
    DDX_Control(dx, IDC_BUTTON_LOAD_PROJECT, m_load_project);
    DDX_Control(dx, IDC_STATIC_START, m_start_caption);
    DDX_Control(dx, IDC_STATIC_LOAD_PROJECT, m_load_project_caption);
}

BOOL CDialogWelcome::OnInitDialog()
{
    // The base call precedes the skinning because the buttons and captions must be bound to their
    // controls by then.
    CUIDialogBase::OnInitDialog();
    // The tiles light up the same way under the mouse and when pressed.
    Skin_button(m_start, "button_start_normal", "button_start_pressed", "button_start_pressed");
    Skin_button(m_load_project, "button_load_project_normal", "button_load_project_pressed",
                "button_load_project_pressed");

    const CLanguageSection texts("welcome");
    m_start_caption.SetWindowTextA(texts.Text("static_start").c_str());
    m_load_project_caption.SetWindowTextA(texts.Text("static_load_project").c_str());
    // A new font is made on each pass, so the two captions do not share one handle.
    for (CUIStatic* caption : {&m_start_caption, &m_load_project_caption})
    {
        caption->SetTextColor(caption_colour);
        CFont font;  // the caption keeps the handle
        font.CreatePointFont(caption_tenths_of_point, caption_face);
        // Without Detach the local CFont would delete the font at the end of the pass, while the
        // caption still draws with it.
        caption->Set_font(font.Detach());
    }
    return TRUE;
}

void CDialogWelcome::OnStart()
{
    CPallworthDlg::Instance().ShowAddPhotosStep();
}

void CDialogWelcome::OnLoadProject()
{
    CPallworthDlg::Instance().OnFileLoad();
    // Whether or not a project was loaded.
    CPallworthDlg::Instance().ShowAddPhotosStep();
}
