#include "Tessaloom/imagefilters/FilterDate.h"

#include <algorithm>
#include <list>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/resources/AnnotationPanels.h"

std::string Date_stamp_text(const SDateSettings& settings, const char* source)
{
    const bool photo_date = settings.show == 0 || settings.show == 1;
    const time_t moment = Get_file_time(source, photo_date);
    std::string text = Format_local_time(moment, settings.date_format.c_str());
    if (settings.show == 0 || settings.show == 2)
        text += Format_local_time(moment, settings.time_format.c_str());
    return text;
}

void Draw_date(Magick::Image& image, const SDateSettings& settings)
{
    const std::string file_name = image.fileName();
    const std::string text = Date_stamp_text(settings, file_name.c_str());
    const CTextLine line = CTextLine::Measure(image, settings.face_name, Font_point_size(settings.font_size), text);

    const double w = static_cast<double>(image.columns());
    const double h = static_cast<double>(image.rows());
    const double margin = 1 - 0.95;
    const bool bottom = settings.placement <= 2;
    const int column = settings.placement % 3;  // 0 right, 1 centre, 2 left
    const double x = column == 0 ? 0.95 * w - line.width : column == 1 ? 0.5 * w - line.width / 2 : margin * w;
    const double y = bottom ? 0.95 * h + line.descent : margin * h + line.ascent;

    Set_annotation_colours(image, settings.colour, settings.opacity);
    std::list<Magick::Drawable> drawables;
    line.Append_drawables(drawables, x, y);
    if (!drawables.empty())
        image.draw(drawables);
}

namespace
{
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
const STimeFormat time_formats[] = {{"AM/PM", " %I:%M %p"}, {"24h", " %H:%M"}};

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
