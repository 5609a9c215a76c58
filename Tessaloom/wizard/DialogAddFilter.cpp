#include "Tessaloom/wizard/DialogAddFilter.h"

#include "Tessaloom/resources/WizardDialogs.h"
#include "platform/ui/Dialog.h"

CDialogAddFilter::CDialogAddFilter() : CUIDialogBase(nullptr, IDD_DIALOG_ADD_FILTER, nullptr, nullptr) {}

void CDialogAddFilter::DoDataExchange(CDataExchange* dx)
{
    CUIDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_COMBO_PREVIEW_PHOTOS, m_preview_photos);
}

void CDialogAddFilter::Add_preview_photo(const char* path)
{
    m_preview_photos.AddString(path);
}

void CDialogAddFilter::Remove_preview_photo(const char* path)
{
    // Not FindStringExact: it ignores case, and two paths differing in case are two photos.
    const int count = m_preview_photos.GetCount();
    for (int i = 0; i < count; ++i)
        if (m_preview_photos.GetLBText(i) == path)
        {
            m_preview_photos.DeleteString(static_cast<UINT>(i));
            return;
        }
}

std::vector<std::string> CDialogAddFilter::Get_preview_photos() const
{
    std::vector<std::string> paths;
    const int count = m_preview_photos.GetCount();
    for (int i = 0; i < count; ++i)
        paths.push_back(m_preview_photos.GetLBText(i));
    return paths;
}

void CDialogAddFilter::Refresh_preview_source()
{
    if (m_preview_photos.GetCount() > 0 && m_preview_photos.GetCurSel() < 0)
        m_preview_photos.SetCurSel(0);
}
