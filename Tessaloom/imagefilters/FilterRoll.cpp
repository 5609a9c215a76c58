/*
 * Shifts the photo by a column and a row offset that share one unit. The settings hold the numbers
 * as entered, and Apply turns them into pixels for the photo at hand.
 */
#include "Tessaloom/imagefilters/FilterRoll.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/GeometryPanels.h"

namespace
{
// Positions of the rows in settings; values and Apply use them too, so the orders must agree.
enum : size_t { values_mode, columns, rows };

const SFilterSetting settings[] = {
    {ESettingControl::radio_pair, IDC_RADIO_PIXELS, "values_mode", 0, 0, 0, IDC_RADIO_PERCENTS},
    {ESettingControl::spin, IDC_ROLL_SPIN_COLUMNS, "columns"},
    {ESettingControl::spin, IDC_ROLL_SPIN_ROWS, "rows"},
};

const SUnitValue values[] = {
    {columns, false, false},
    {rows, true, false},
};

const SFilterText texts[] = {
    {IDC_STATIC_ORIGINAL_SIZE, "static_original_image_size"},
    {IDC_RADIO_PIXELS, "radio_values_in_pixels"},
    {IDC_RADIO_PERCENTS, "radio_values_in_percents"},
    {IDC_ROLL_STATIC_COLUMNS, "static_columns"},
    {IDC_ROLL_STATIC_ROWS, "static_rows"},
};
}  // namespace

// Neither offset depends on the other, so edits go straight to On_setting_changed.
BEGIN_MESSAGE_MAP(CFilterRoll, CFilterPixelsOrPercent)
    ON_EN_CHANGE(IDC_ROLL_EDIT_COLUMNS, On_setting_changed)
    ON_EN_CHANGE(IDC_ROLL_EDIT_ROWS, On_setting_changed)
END_MESSAGE_MAP()

CFilterRoll::CFilterRoll(CFilterType* type)
    : CFilterPixelsOrPercent(type, IDD_FILTER_ROLL, Table(settings), Table(texts), values, std::size(values))
{
    Bind(IDC_RADIO_PIXELS, m_pixels);
    Bind(IDC_RADIO_PERCENTS, m_percents);
    Bind(IDC_ROLL_SPIN_COLUMNS, m_columns);
    Bind(IDC_ROLL_SPIN_ROWS, m_rows);
    Create_panel();
}

void CFilterRoll::Apply(Magick::Image& image)
{
    // 0 is the pixels button. In percent, 25 on a photo 800 columns wide shifts it by 200.
    const bool percent = Get_setting(values_mode) != 0;
    image.roll(Pixels_of(Get_setting(columns), percent, static_cast<unsigned>(image.columns())),
               Pixels_of(Get_setting(rows), percent, static_cast<unsigned>(image.rows())));
}
