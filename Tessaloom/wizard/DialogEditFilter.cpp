#include "Tessaloom/wizard/DialogEditFilter.h"

#include "Tessaloom/imagefilters/Filter.h"

namespace
{
constexpr long preview_delay_ms = 500;
constexpr int IDC_CHECK_SHOW_PREVIEW = 1007;
}

CDialogEditFilter::CDialogEditFilter()
    : CUIDialogBase(nullptr, 143, "edit_filter_background", nullptr), m_preview_delay(this)
{
}

CDialogEditFilter::~CDialogEditFilter() = default;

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
    Magick::Image result = m_preview;
    m_filter->Apply(result);
    ++m_refresh_count;
}
