/*
 * Edits one borrowed filter in a modal window: the filter's own panel becomes a child of the
 * dialog while it is open and is handed back on every way out through OnOK or OnCancel. Set_filter
 * and Set_image only store their values while no window exists, and OnInitDialog then puts them to
 * use. Changes go through Restart_preview_delay to a single-shot timer, whose Time_out applies the
 * filter to a copy of the preview photo and shows the result. The instance is a singleton, so the
 * photo and the refresh count outlive each opening.
 */
#include "Tessaloom/wizard/DialogEditFilter.h"

#include <Magick++/Exception.h>

#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/FilterDialogs.h"

namespace
{
constexpr long preview_delay_ms = 500;

std::string text(const char* key)
{
    return CLanguageManager::Instance().Get_text("edit_filter", key);
}
}  // namespace

BEGIN_MESSAGE_MAP(CDialogEditFilter, CUIDialogBase)
    ON_BN_CLICKED(IDC_BUTTON_CLOSE, OnCancel)
    ON_BN_CLICKED(IDC_CHECK_SHOW_PREVIEW, OnShowPreview)
    ON_BN_CLICKED(IDC_BUTTON_RESET, OnReset)
END_MESSAGE_MAP()

CDialogEditFilter::CDialogEditFilter()
    : CUIDialogBase(nullptr, IDD_EDIT_FILTER, "edit_filter_background", nullptr), m_preview_delay(this)
{
    Register_filter_dialogs();
}

CDialogEditFilter::~CDialogEditFilter() = default;

void CDialogEditFilter::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_PICTURE_ORIGINAL, m_original);
    DDX_Control(dx, IDC_PICTURE_MODIFIED, m_modified);
    DDX_Control(dx, IDC_CHECK_SHOW_PREVIEW, m_show_preview);
    DDX_Control(dx, IDC_STATIC_DESCRIPTION, m_description);
    DDX_Control(dx, IDC_STATIC_TITLE, m_title);
    DDX_Control(dx, IDC_BUTTON_CLOSE, m_close);
    DDX_Control(dx, IDC_BUTTON_RESET, m_reset);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel);
    DDX_Control(dx, IDC_STATIC_ORIGINAL, m_original_label);
    DDX_Control(dx, IDC_STATIC_MODIFIED, m_modified_label);
}

// Only stores the values. The panel is taken over in OnInitDialog, so a call while the dialog is
// open does not swap the panel shown.
void CDialogEditFilter::Set_filter(CFilter* filter, bool new_filter)
{
    m_filter = filter;
    m_new_filter = new_filter;
}

BOOL CDialogEditFilter::OnInitDialog()
{
    CUIDialogBase::OnInitDialog();
    CRect opaque(15, 15, 785, 565);
    MakeWindowRgn(opaque);
    Set_title_static(&m_title);

    m_show_preview.SetWindowTextA(text("check_show_preview").c_str());
    m_original_label.SetWindowTextA(text("static_original").c_str());
    m_modified_label.SetWindowTextA(text("static_modified").c_str());
    SetDlgItemTextA(IDC_GROUP_FILTER_SETTINGS, text("group_settings").c_str());
    m_reset.SetWindowTextA(text("button_reset").c_str());
    m_ok.SetWindowTextA(text("button_ok").c_str());
    m_cancel.SetWindowTextA(text("button_cancel").c_str());
    if (m_filter)
    {
        SetWindowTextA(m_filter->Get_type()->Get_display_name().c_str());
        // Hidden while it changes parent. The later SetWindowPos keeps the panel's place and size
        // and only puts it behind m_modified in the window order, which the Tab key follows too.
        m_filter->ShowWindow(SW_HIDE);
        m_filter->SetParent(this);
        m_filter->SetWindowPos(&m_modified, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        m_filter->ShowWindow(SW_SHOW);
        m_description.SetWindowTextA(m_filter->Get_type()->Get_description().c_str());
    }

    show_original();
    // Ticked before the call of Restart_preview_delay below, which does nothing while the box is
    // clear.
    m_show_preview.SetCheck(BST_CHECKED);
    if (m_filter && m_preview.isValid())
    {
        m_filter->Set_image(m_preview);
        // A filter that was there before keeps its settings; only a new one is reset to the photo.
        if (m_new_filter)
        {
            // Size-dependent defaults fit the photo, such as a crop of all of it.
            m_filter->Reset(m_preview);
            m_filter->Update_labels();
        }
    }
    Restart_preview_delay();

    m_close.SetImageResource("button_close_normal", true);
    m_close.SetPressedDownResource("button_close_pressed");
    m_close.Set_hot_item_image("button_close_hot");
    for (CUIButton* button : {&m_reset, &m_ok, &m_cancel})
    {
        button->SetImageResource("rect_border_button_normal", true);
        button->SetPressedDownResource("rect_border_button_pressed");
        button->Set_hot_item_image("rect_border_button_hot");
        button->Set_text_color(RGB(255, 255, 255));
    }
    RedrawWindow();
    return TRUE;
}

// Each call puts the refresh off again: changes at 0, 200 and 400 ms give one refresh at about 900
// ms.
void CDialogEditFilter::Restart_preview_delay()
{
    if (!IsWindow(m_hWnd) || m_show_preview.GetCheck() != BST_CHECKED)
        return;
    if (m_preview_delay.Is_running())
        m_preview_delay.Restart();
    else
        m_preview_delay.Start(preview_delay_ms, false);
}

void CDialogEditFilter::Time_out(CSimpleTimer*)
{
    if (!m_filter || !m_preview.isValid())
        return;
    // Apply changes the image it is given, so it gets a copy; m_preview stays unfiltered for the
    // next refresh.
    Magick::Image result = m_preview;
    try
    {
        m_filter->Apply(result);
    }
    catch (const Magick::Exception&)
    {
        // A setting the photo cannot take (a crop outside it, say): no result to show.
        show_result(nullptr);
        return;
    }
    // Reached only when Apply succeeded, so a setting that the photo cannot take is not counted.
    ++m_refresh_count;
    show_result(&result);
}

void CDialogEditFilter::Set_image(const Magick::Image& image)
{
    m_preview = image;
    // With no window the photo is just kept, and the next OnInitDialog shows it and hands it to
    // the filter.
    if (!IsWindow(m_hWnd))
        return;
    show_original();
    if (m_filter)
    {
        m_filter->Set_image(m_preview);
        m_filter->Update_labels();
    }
    Restart_preview_delay();
}

void CDialogEditFilter::OnShowPreview()
{
    if (m_show_preview.GetCheck() == BST_CHECKED)
    {
        show_original();
        // Called directly, so ticking the box shows the result without the half-second wait.
        Time_out(&m_preview_delay);
    }
    else
        clear_pictures();
}

void CDialogEditFilter::OnReset()
{
    if (!m_filter)
        return;
    m_filter->Reset(m_preview);
    m_filter->Update_labels();
    Restart_preview_delay();
}

// The shared end of OK and Cancel. The panel must leave the dialog before EndDialog, since
// destroying a window destroys its children too, and the filter outlives the editor. It is hidden
// first, because without a parent it would otherwise stand on the desktop as a window of its own.
void CDialogEditFilter::release_panel(int result)
{
    m_preview_delay.Stop();
    if (m_filter && IsWindow(m_filter->m_hWnd))
    {
        m_filter->ShowWindow(SW_HIDE);
        m_filter->SetParent(nullptr);
    }
    // From here on Get_filter returns null, and a Time_out would return without touching the
    // filter.
    m_filter = nullptr;
    clear_pictures();
    EndDialog(result);
}

void CDialogEditFilter::OnOK()
{
    release_panel(IDOK);
}

void CDialogEditFilter::OnCancel()
{
    release_panel(IDCANCEL);
}

void CDialogEditFilter::show_original()
{
    m_showing = m_preview.isValid();
    Magick::Image copy = m_preview;  // the bitmap's conversion changes the image it is given
    m_original.Set_image(m_showing ? Create_preview_bitmap(copy) : nullptr);
}

void CDialogEditFilter::show_result(Magick::Image* result)
{
    m_showing = result != nullptr;
    m_modified.Set_image(result ? Create_preview_bitmap(*result) : nullptr);
}

void CDialogEditFilter::clear_pictures()
{
    m_showing = false;
    m_original.Set_image(nullptr);
    m_modified.Set_image(nullptr);
}
