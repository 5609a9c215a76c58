/*
 * Shows the panel of the date annotation and turns its state into the input for the drawing code.
 * The constructor fills the two format lists from date_formats and time_formats, so a selected
 * index leads straight back to a format string. Get_settings gathers the panel's values in a plain
 * SDateSettings, and Apply passes this with the photo to Draw_date, which does the work on the
 * pixels.
 */
#include "Tessaloom/imagefilters/FilterDate.h"

#include <algorithm>

#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/resources/AnnotationPanels.h"

namespace
{
// Row numbers in the settings table below, so both must keep the same order.
enum : size_t { show, placement, date_format, time_format };

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_DATE_COMBO_SHOW, "show"},
    {ESettingControl::combo, IDC_COMBO_PLACEMENT, "placement"},
    {ESettingControl::combo, IDC_DATE_COMBO_DATE_FORMAT, "date_format"},
    {ESettingControl::combo, IDC_DATE_COMBO_TIME_FORMAT, "time_format"},
    {ESettingControl::combo, IDC_COMBO_TRANSPARENCY, "transparency", 0, 0, 2},
};

const SFilterText texts[] = {
    {IDC_DATE_STATIC_SHOW, "static_show"},
    {IDC_DATE_COMBO_SHOW, "combobox_photos_date_time", true},
    {IDC_DATE_COMBO_SHOW, "combobox_photos_date", true},
    {IDC_DATE_COMBO_SHOW, "combobox_current_date_time", true},
    {IDC_DATE_COMBO_SHOW, "combobox_current_date", true},
    {IDC_STATIC_PLACEMENT, "static_placement"},
    {IDC_COMBO_PLACEMENT, "combobox_bottom_right", true},
    {IDC_COMBO_PLACEMENT, "combobox_bottom_center", true},
    {IDC_COMBO_PLACEMENT, "combobox_bottom_left", true},
    {IDC_COMBO_PLACEMENT, "combobox_top_right", true},
    {IDC_COMBO_PLACEMENT, "combobox_top_center", true},
    {IDC_COMBO_PLACEMENT, "combobox_top_left", true},
    {IDC_DATE_STATIC_DATE_FORMAT, "static_date_format"},
    {IDC_DATE_STATIC_TIME_FORMAT, "static_time_format"},
    {IDC_BUTTON_FONT, "button_font"},
    ANNOTATION_TRANSPARENCY_TEXTS,
};

// Fixed English entries; both formats begin with a space, so date and time never run together.
struct STimeFormat
{
    const char* label;
    const char* format;
};
// A row's position is its list index, which is also the setting's value: 0 is the 12-hour clock, 1
// the 24-hour one. A new row belongs at the end, or existing indexes change their meaning.
const STimeFormat time_formats[] = {{"AM/PM", " %I:%M %p"}, {"24h", " %H:%M"}};

// Makes a list's index fit its table: below 0 or from N upwards it becomes 0. With the two time
// formats, 1 stays 1, while -1 and 2 both give 0.
template <class T, size_t N>
int selected_row(const CFilter& filter, size_t row, const T (&)[N])
{
    const int index = filter.Get_setting(row);
    return index >= 0 && index < static_cast<int>(N) ? index : 0;
}
}  // namespace

BEGIN_MESSAGE_MAP(CFilterDate, CAnnotationFilter)
    ON_BN_CLICKED(IDC_BUTTON_FONT, On_font)
    ON_BN_CLICKED(IDC_COLOR_BUTTON, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_DATE_COMBO_SHOW, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMBO_PLACEMENT, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_DATE_COMBO_DATE_FORMAT, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_DATE_COMBO_TIME_FORMAT, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMBO_TRANSPARENCY, On_setting_changed)
END_MESSAGE_MAP()

CFilterDate::CFilterDate(CFilterType* type)
    : CAnnotationFilter(type, IDD_FILTER_DATE, Table(settings), Table(texts), {{nullptr, 0}, "Arial", 200, IDC_BUTTON_FONT, true, 0xFFBBBB})
{
    // Has to come first, since the GetDlgItem calls below look for controls in the panel's window.
    Create_annotation_panel({});
    HWND dates = ::GetDlgItem(m_hWnd, IDC_DATE_COMBO_DATE_FORMAT);
    for (const SDateFormat& row : date_formats)
        ::SendMessageA(dates, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.label));
    HWND times = ::GetDlgItem(m_hWnd, IDC_DATE_COMBO_TIME_FORMAT);
    for (const STimeFormat& row : time_formats)
        ::SendMessageA(times, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.label));
    Set_transparency_data(IDC_COMBO_TRANSPARENCY);
}

SDateSettings CFilterDate::Get_settings() const
{
    SDateSettings s;
    s.show = std::max(0, Get_setting(show));
    s.placement = std::max(0, Get_setting(placement));
    // The formats are handed on as format strings, not as indexes; time row 1 gives " %H:%M".
    s.date_format = date_formats[selected_row(*this, date_format, date_formats)].format;
    s.time_format = time_formats[selected_row(*this, time_format, time_formats)].format;
    s.face_name = Get_face_name();
    s.font_size = Get_font_size();
    s.colour = Get_colour();
    s.opacity = static_cast<unsigned char>(Get_selected_datum(IDC_COMBO_TRANSPARENCY, 2));
    return s;
}

void CFilterDate::Apply(Magick::Image& image)
{
    Draw_date(image, Get_settings());
}
