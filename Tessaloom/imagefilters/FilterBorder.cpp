/*
 * Adds a frame to a photo and works out in advance how large the result will be. Set_image records
 * a photo's size as the reference for converting the panel's values between units, while Apply and
 * Get_output_size work from the size they are given. Both compute the frame with Pixels_of from
 * the same settings, so a change to one calculation belongs in the other too.
 */
#include "Tessaloom/imagefilters/FilterBorder.h"

#include <Magick++/Geometry.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
// The enumerators follow the rows of settings, so a new setting goes in at the same place in both.
enum : size_t { dimensions_mode, width, height, colour, keep_size };

const SFilterSetting settings[] = {
    {ESettingControl::radio_pair, IDC_BORDER_RADIO_PIXELS, "dimensions_mode", 0, 0, 0, IDC_BORDER_RADIO_PERCENTS},
    {ESettingControl::spin, IDC_BORDER_SPIN_WIDTH, "width", 0, 32767, 100},
    {ESettingControl::spin, IDC_BORDER_SPIN_HEIGHT, "height", 0, 32767, 100},
    {ESettingControl::colour, IDC_BORDER_COLOR_BUTTON, "color", 0, 0, 0xFFBBBB},  // red 187, green 187, blue 255
    {ESettingControl::check, IDC_CHECK, "scale", 0, 0, 0},
};

const SUnitValue values[] = {
    {width, false, true},
    {height, true, true},
};

const SFilterText texts[] = {
    {IDC_BORDER_RADIO_PIXELS, "radio_dimensions_in_pixels"},
    {IDC_BORDER_RADIO_PERCENTS, "radio_dimensions_in_percents"},
    {IDC_BORDER_WIDTH_STATIC, "static_width"},
    {IDC_BORDER_HEIGHT_STATIC, "static_height"},
    {IDC_CHECK, "check_scale"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterBorder, CFilterPixelsOrPercent)
    ON_BN_CLICKED(IDC_BORDER_RADIO_PIXELS, To_pixels)
    ON_BN_CLICKED(IDC_BORDER_RADIO_PERCENTS, To_percent)
    ON_EN_CHANGE(IDC_BORDER_EDIT_WIDTH, On_setting_changed)
    ON_EN_CHANGE(IDC_BORDER_EDIT_HEIGHT, On_setting_changed)
    ON_BN_CLICKED(IDC_BORDER_COLOR_BUTTON, On_setting_changed)
    ON_BN_CLICKED(IDC_CHECK, On_setting_changed)
END_MESSAGE_MAP()

CFilterBorder::CFilterBorder(CFilterType* type)
    : CFilterPixelsOrPercent(type, IDD_FILTER_BORDER, Table(settings), Table(texts), values, std::size(values), false)
{
    Bind(IDC_BORDER_RADIO_PIXELS, m_pixels);
    Bind(IDC_BORDER_RADIO_PERCENTS, m_percents);
    Bind(IDC_BORDER_SPIN_WIDTH, m_width);
    Bind(IDC_BORDER_SPIN_HEIGHT, m_height);
    Bind(IDC_BORDER_COLOR_BUTTON, m_colour);
    Bind(IDC_CHECK, m_keep_size);
    Create_panel();
}

void CFilterBorder::Set_image(const Magick::Image& image)
{
    m_reference_width = static_cast<unsigned>(image.columns());
    m_reference_height = static_cast<unsigned>(image.rows());
}

void CFilterBorder::Get_output_size(size_t& columns, size_t& rows)
{
    // Kept to the photo's size, it is still held with its border once.
    const bool percent = Get_setting(dimensions_mode) != 0;
    // The frame lies on two opposite sides, so it counts twice: a width of 100 pixels turns 800
    // columns into 1000. The value is widened to size_t before it is doubled.
    columns += 2 * size_t{Pixels_of(Get_setting(width), percent, static_cast<unsigned>(columns))};
    rows += 2 * size_t{Pixels_of(Get_setting(height), percent, static_cast<unsigned>(rows))};
}

void CFilterBorder::Apply(Magick::Image& image)
{
    // Taken before the border is added, because the image's own size then includes the frame and
    // scaling back needs the photo's size.
    const size_t photo_width = image.columns(), photo_height = image.rows();
    const bool percent = Get_setting(dimensions_mode) != 0;
    const unsigned border_width = Pixels_of(Get_setting(width), percent, static_cast<unsigned>(photo_width));
    const unsigned border_height = Pixels_of(Get_setting(height), percent, static_cast<unsigned>(photo_height));
    // border() paints with the image's border colour, so that has to be set first.
    image.borderColor(Color_from_rgba(static_cast<unsigned>(Get_setting(colour))));
    image.border(Magick::Geometry(border_width, border_height, 0, 0));
    if (Get_setting(keep_size))
    {
        // With a frame of 100 pixels, an 800 by 600 photo has grown to 1000 by 800 and is squeezed
        // back to 800 by 600, frame included.
        Magick::Geometry photo_size(photo_width, photo_height);
        photo_size.aspect(true);  // exactly that size, whatever the border did to the ratio
        image.scale(photo_size);
    }
}
