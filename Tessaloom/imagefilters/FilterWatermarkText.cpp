/*
 * Draws a line of text over a photo with the font, colour, place and angle chosen in the
 * annotation panel. The constructor gives the base class the tables, the font and colour defaults
 * and the button ids, then creates the panel with its spin ranges. For each photo, Apply gathers
 * the current fields through Get_settings and passes them to Draw_watermark_text.
 */
#include "Tessaloom/imagefilters/FilterWatermarkText.h"

#include <algorithm>
#include <cstdlib>

#include <Magick++/Image.h>

#include "Tessaloom/resources/AnnotationPanels.h"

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

// Font and keyword clicks go to handlers of their own, while the colour button and the fields
// report a change directly.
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
    // Offsets may be negative, and the arrows turn the text by less than a full turn either way.
    Create_annotation_panel({{IDC_SPIN_DELTA_X, -32768, 32767},
                             {IDC_SPIN_DELTA_Y, -32768, 32767},
                             {IDC_SPIN_ROTATION, -359, 359},
                             {IDC_SPIN_TRANSPARENCY, 0, 100}});
}

SWatermarkTextSettings CFilterWatermarkText::Get_settings() const
{
    SWatermarkTextSettings s;
    s.text = Get_edit_text(IDC_EDIT_TEXT);
    // Nothing chosen in the combo box gives -1, which is raised to the first place.
    s.placement = std::max(0, Get_setting(placement));
    s.delta_x = atoi(Get_edit_text(IDC_EDIT_DELTA_X).c_str());
    s.delta_y = atoi(Get_edit_text(IDC_EDIT_DELTA_Y).c_str());
    s.face_name = Get_face_name();
    s.font_size = Get_font_size();
    s.colour = Get_colour();
    // Rotation is parsed as a floating-point number, so 12.5 typed in the field stays 12.5; the
    // offsets and transparency are whole numbers.
    s.rotation = atof(Get_edit_text(IDC_EDIT_ROTATION).c_str());
    s.transparency = atoi(Get_edit_text(IDC_EDIT_TRANSPARENCY).c_str());
    return s;
}

void CFilterWatermarkText::Apply(Magick::Image& image)
{
    // The text goes in as entered, with the keywords beside it, so the field itself is not altered
    // from photo to photo.
    Draw_watermark_text(image, Get_settings(), m_keywords);
}
