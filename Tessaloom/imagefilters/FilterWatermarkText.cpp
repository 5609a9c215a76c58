#include "Tessaloom/imagefilters/FilterWatermarkText.h"

#include <algorithm>
#include <cstdlib>
#include <list>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/imagefilters/TextDrawing.h"
#include "Tessaloom/resources/AnnotationPanels.h"

unsigned char Opacity_of_transparency(int transparency)
{
    return static_cast<unsigned char>(static_cast<unsigned>(std::clamp(transparency, 0, 100)) * 255 / 100);
}

void Draw_watermark_text(Magick::Image& image, const SWatermarkTextSettings& settings, CStringEscaperGroup& keywords)
{
    if (settings.text.empty())
        return;
    const std::string file_name = image.fileName();
    const std::string expanded = keywords.Expand(settings.text.c_str(), file_name.c_str()).Get_data();
    const CTextLine line = CTextLine::Measure(image, settings.face_name, Font_point_size(settings.font_size), expanded);

    const double w = static_cast<double>(image.columns());
    const double h = static_cast<double>(image.rows());
    const double dx = settings.delta_x, dy = settings.delta_y;
    double x = 0, y = 0;
    switch (Placement_column(settings.placement))
    {
    case 0: x = dx; break;
    case 1: x = (w - line.width) / 2 + dx; break;
    default: x = w - line.width - dx; break;
    }
    switch (Placement_row(settings.placement))
    {
    case 0: y = line.ascent + dy; break;
    case 1: y = (h - line.height) / 2 + line.ascent + dy; break;
    default: y = h + line.descent - dy; break;
    }

    Set_annotation_colours(image, settings.colour, Opacity_of_transparency(settings.transparency));
    const double cx = x + line.width / 2;
    const double cy = (y - line.ascent) + line.height / 2;
    std::list<Magick::Drawable> drawables;
    drawables.push_back(Magick::DrawableTranslation(cx, cy));
    drawables.push_back(Magick::DrawableRotation(settings.rotation));
    line.Append_drawables(drawables, x - cx, y - cy);
    drawables.push_back(Magick::DrawableTranslation(-cx, -cy));
    image.draw(drawables);
}

namespace
{
enum : size_t { placement };

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_COMBO_PLACEMENT, "placement", 0, 0, 7},
};

const SFilterEditSetting edits[] = {
    {IDC_EDIT_TEXT, "text", nullptr},
    {IDC_EDIT_DELTA_X, "delta_x", "0"},
    {IDC_EDIT_DELTA_Y, "delta_y", "50"},
    {IDC_EDIT_ROTATION, "rotation", "0"},
    {IDC_EDIT_TRANSPARENCY, "transparency", "50"},
};

const SFilterText texts[] = {
    {IDC_STATIC_TEXT, "static_text"},
    {IDC_WATERMARK_BUTTON_KEYWORD, "button_add_keyword"},
    WATERMARK_PLACEMENT_TEXTS,
    {IDC_BUTTON_FONT, "button_font"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterWatermarkText, CAnnotationFilter)
    ON_BN_CLICKED(IDC_WATERMARK_BUTTON_KEYWORD, On_add_keyword)
    ON_BN_CLICKED(IDC_BUTTON_FONT, On_font)
    ON_BN_CLICKED(IDC_COLOR_BUTTON, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_TEXT, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_DELTA_X, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_DELTA_Y, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_ROTATION, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_TRANSPARENCY, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMBO_PLACEMENT, On_setting_changed)
END_MESSAGE_MAP()

CFilterWatermarkText::CFilterWatermarkText(CFilterType* type)
    : CAnnotationFilter(type, IDD_FILTER_WATERMARK_TEXT, Table(settings), Table(texts),
                        {Table(edits), "Arial", 240, IDC_BUTTON_FONT, true, 0xFFFFFF, IDC_WATERMARK_BUTTON_KEYWORD})
{
    Create_annotation_panel({{IDC_SPIN_DELTA_X, -32768, 32767},
                             {IDC_SPIN_DELTA_Y, -32768, 32767},
                             {IDC_SPIN_ROTATION, -359, 359},
                             {IDC_SPIN_TRANSPARENCY, 0, 100}});
}

SWatermarkTextSettings CFilterWatermarkText::Get_settings() const
{
    SWatermarkTextSettings s;
    s.text = Get_edit_text(IDC_EDIT_TEXT);
    s.placement = std::max(0, Get_setting(placement));
    s.delta_x = atoi(Get_edit_text(IDC_EDIT_DELTA_X).c_str());
    s.delta_y = atoi(Get_edit_text(IDC_EDIT_DELTA_Y).c_str());
    s.face_name = Get_face_name();
    s.font_size = Get_font_size();
    s.colour = Get_colour();
    s.rotation = atof(Get_edit_text(IDC_EDIT_ROTATION).c_str());
    s.transparency = atoi(Get_edit_text(IDC_EDIT_TRANSPARENCY).c_str());
    return s;
}

void CFilterWatermarkText::Apply(Magick::Image& image)
{
    Draw_watermark_text(image, Get_settings(), m_keywords);
}
