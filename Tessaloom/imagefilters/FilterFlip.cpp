/*
 * Mirrors photos along one axis or both, as two tick boxes say. A click on either box goes through
 * the message map to On_setting_changed, while Apply reads the boxes' states as settings.
 */
#include "Tessaloom/imagefilters/FilterFlip.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
enum : size_t { vertically, horizontally };

const SFilterSetting settings[] = {
    {ESettingControl::check_text, IDC_FLIP_CHECK_VERTICALLY, "vertically"},
    {ESettingControl::check_text, IDC_FLIP_CHECK_HORIZONTALLY, "horizontally"},
};

const SFilterText texts[] = {
    {IDC_FLIP_CHECK_VERTICALLY, "check_vertically"},
    {IDC_FLIP_CHECK_HORIZONTALLY, "check_horizontally"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterFlip, CFilter)
    ON_BN_CLICKED(IDC_FLIP_CHECK_VERTICALLY, On_setting_changed)
    ON_BN_CLICKED(IDC_FLIP_CHECK_HORIZONTALLY, On_setting_changed)
END_MESSAGE_MAP()

CFilterFlip::CFilterFlip(CFilterType* type) : CFilter(type, IDD_FILTER_FLIP, Table(settings), Table(texts))
{
    Bind(IDC_FLIP_CHECK_VERTICALLY, m_vertically);
    Bind(IDC_FLIP_CHECK_HORIZONTALLY, m_horizontally);
    Create_panel();
}

void CFilterFlip::Apply(Magick::Image& image)
{
    // The two checks are independent: with both boxes ticked the photo ends up turned by 180
    // degrees, and the order of the calls makes no difference.
    if (Get_setting(vertically) == BST_CHECKED)
        image.flip();
    if (Get_setting(horizontally) == BST_CHECKED)
        image.flop();
}
