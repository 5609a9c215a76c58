/*
 * Scales a photo to the box set by two spin boxes and a combo box. Apply gets the box from
 * Get_scale_geometry, which callers can also use to learn the target without scaling anything.
 */
#include "Tessaloom/imagefilters/FilterThumbnail.h"

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
enum : size_t { width, height, method };
// Item number of the second combo text in texts, so the order of those two entries matters.
constexpr int method_stretch = 1;

const SFilterSetting settings[] = {
    {ESettingControl::spin, IDC_THUMBNAIL_SPIN_WIDTH, "width", 1, 32767, 120},
    {ESettingControl::spin, IDC_THUMBNAIL_SPIN_HEIGHT, "height", 1, 32767, 120},
    {ESettingControl::combo, IDC_THUMBNAIL_COMBO_METHOD, "resize_method", 0, 0, 0},
};

const SFilterText texts[] = {
    {IDC_THUMBNAIL_STATIC_THUMBNAIL, "static_thumbnail"},
    {IDC_STATIC_WIDTH, "static_width"},
    {IDC_STATIC_HEIGHT, "static_height"},
    {IDC_THUMBNAIL_STATIC_METHOD, "static_resize_method"},
    {IDC_THUMBNAIL_COMBO_METHOD, "combo_resize", true},
    {IDC_THUMBNAIL_COMBO_METHOD, "combo_stretch", true},
};
}  // namespace

// The edit fields report size changes here, so typing a number counts as well as using the arrows.
BEGIN_MESSAGE_MAP(CFilterThumbnail, CFilter)
    ON_EN_CHANGE(IDC_THUMBNAIL_EDIT_WIDTH, On_setting_changed)
    ON_EN_CHANGE(IDC_THUMBNAIL_EDIT_HEIGHT, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_THUMBNAIL_COMBO_METHOD, On_setting_changed)
END_MESSAGE_MAP()

CFilterThumbnail::CFilterThumbnail(CFilterType* type)
    : CFilter(type, IDD_FILTER_THUMBNAIL, Table(settings), Table(texts))
{
    Bind(IDC_THUMBNAIL_SPIN_WIDTH, m_width);
    Bind(IDC_THUMBNAIL_SPIN_HEIGHT, m_height);
    Bind(IDC_THUMBNAIL_COMBO_METHOD, m_method);
    Create_panel();
}

void CFilterThumbnail::Apply(Magick::Image& image)
{
    Magick::Geometry box;
    Get_scale_geometry(image.columns(), image.rows(), box);
    image.scale(box);
}

// The photo's size is ignored because the box is the same for every photo. With a 120 x 120 box, a
// 4000 x 3000 photo becomes 120 x 90, or exactly 120 x 120 when the aspect flag tells the library
// to drop the proportions.
bool CFilterThumbnail::Get_scale_geometry(size_t, size_t, Magick::Geometry& geometry)
{
    geometry = Magick::Geometry(static_cast<size_t>(Get_setting(width)), static_cast<size_t>(Get_setting(height)));
    geometry.aspect(Get_setting(method) == method_stretch);
    return true;
}
