/*
 * Cuts a rectangle out of a photo, its position and size given in pixels or percent. Apply and
 * Get_output_size both go through region, so the size announced and the size cut come from the
 * same calculation. The rectangle is fitted to whichever photo is passed in, while the defaults
 * for width and height come from the reference size.
 */
#include "Tessaloom/imagefilters/FilterCrop.h"

#include <algorithm>

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
// Get_default indexes settings with these names, so their order must be that of the rows.
enum : size_t { values_mode, left, top, width, height };

const SFilterSetting settings[] = {
    {ESettingControl::radio_pair, IDC_RADIO_PIXELS, "values_mode", 0, 0, 0, IDC_RADIO_PERCENTS},
    {ESettingControl::spin, IDC_CROP_SPIN_LEFT, "left"},
    {ESettingControl::spin, IDC_CROP_SPIN_TOP, "top"},
    {ESettingControl::spin, IDC_CROP_SPIN_WIDTH, "width"},
    {ESettingControl::spin, IDC_CROP_SPIN_HEIGHT, "height"},
};

const SUnitValue values[] = {
    {left, false, false},
    {top, true, false},
    {width, false, true},
    {height, true, true},
};

const SFilterText texts[] = {
    {IDC_STATIC_ORIGINAL_SIZE, "static_original_image_size"},
    {IDC_RADIO_PIXELS, "radio_values_in_pixels"},
    {IDC_RADIO_PERCENTS, "radio_values_in_percents"},
    {IDC_CROP_STATIC_LEFT, "static_left"},
    {IDC_CROP_STATIC_TOP, "static_top"},
    {IDC_STATIC_WIDTH, "static_width"},
    {IDC_STATIC_HEIGHT, "static_height"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterCrop, CFilterPixelsOrPercent)
    ON_EN_CHANGE(IDC_CROP_EDIT_LEFT, On_setting_changed)
    ON_EN_CHANGE(IDC_CROP_EDIT_TOP, On_setting_changed)
    ON_EN_CHANGE(IDC_CROP_EDIT_WIDTH, On_setting_changed)
    ON_EN_CHANGE(IDC_CROP_EDIT_HEIGHT, On_setting_changed)
END_MESSAGE_MAP()

CFilterCrop::CFilterCrop(CFilterType* type)
    : CFilterPixelsOrPercent(type, IDD_FILTER_CROP, Table(settings), Table(texts), values, std::size(values))
{
    Bind(IDC_RADIO_PIXELS, m_pixels);
    Bind(IDC_RADIO_PERCENTS, m_percents);
    Bind(IDC_CROP_SPIN_LEFT, m_left);
    Bind(IDC_CROP_SPIN_TOP, m_top);
    Bind(IDC_CROP_SPIN_WIDTH, m_width);
    Bind(IDC_CROP_SPIN_HEIGHT, m_height);
    Create_panel();
}

void CFilterCrop::Apply(Magick::Image& image)
{
    // region takes the photo's size from columns and rows and writes the size of the cut back into
    // them, so they have to start as the full image.
    size_t x = 0, y = 0, columns = image.columns(), rows = image.rows();
    region(x, y, columns, rows);
    image.crop(Magick::Geometry(columns, rows, static_cast<ssize_t>(x), static_cast<ssize_t>(y)));
}

void CFilterCrop::Get_output_size(size_t& columns, size_t& rows)
{
    size_t x = 0, y = 0;
    region(x, y, columns, rows);
}

void CFilterCrop::region(size_t& x, size_t& y, size_t& columns, size_t& rows) const
{
    const bool percent = Get_setting(values_mode) != 0;
    const unsigned photo_width = static_cast<unsigned>(columns), photo_height = static_cast<unsigned>(rows);
    // Settings made on a larger preview reach past a smaller photo: what of the region lies on
    // it is cut out, and a region wholly beyond an edge keeps the photo's last column or row.
    x = std::min<size_t>(Pixels_of(Get_setting(left), percent, photo_width), columns > 0 ? columns - 1 : 0);
    // Holding y to at most rows - 1 keeps the unsigned subtraction rows - y below from wrapping;
    // for a photo without rows y is 0.
    y = std::min<size_t>(Pixels_of(Get_setting(top), percent, photo_height), rows > 0 ? rows - 1 : 0);
    const size_t w = Pixels_of(Get_setting(width), percent, photo_width);
    const size_t h = Pixels_of(Get_setting(height), percent, photo_height);
    // On 800 columns, a left of 700 and a width of 300 pixels give min(300, 100), so 100 columns
    // are kept. A width of 0 still yields 1.
    columns = std::max<size_t>(1, std::min(w, columns - x));
    rows = std::max<size_t>(1, std::min(h, rows - y));
}

int CFilterCrop::Get_default(const SFilterSetting& setting) const
{
    // The row is recognised by its address, so the setting must be a reference into this very
    // table; a copy would fall through to its default_value.
    if (&setting == &settings[width])
        return Reference_size(false);
    if (&setting == &settings[height])
        return Reference_size(true);
    return setting.default_value;
}
