// What the annotation kinds (comment, date, text and picture watermarks) add to the filter
// base: settings held as the texts of edit fields, the typeface and size chosen with the font
// chooser, and the colour button. Each is declared once, as the base's settings are.
#pragma once

#include <string>

#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "libzorvelui/UIButton.h"
#include "platform/ui/ColorButton.h"

// Rows of the text tables that several annotation panels share (ids of AnnotationPanels.h).
#define ANNOTATION_TRANSPARENCY_TEXTS                                                                      \
    {IDC_STATIC_TRANSPARENCY, "static_transparency"}, {IDC_COMBO_TRANSPARENCY, "combobox_none", true},      \
        {IDC_COMBO_TRANSPARENCY, "combobox_low", true}, {IDC_COMBO_TRANSPARENCY, "combobox_medium", true}, \
        {IDC_COMBO_TRANSPARENCY, "combobox_high", true}, {IDC_COMBO_TRANSPARENCY, "combobox_very_high", true}
#define WATERMARK_PLACEMENT_TEXTS                                                                                         \
    {IDC_STATIC_PLACEMENT, "static_placement"}, {IDC_COMBO_PLACEMENT, "combobox_top_left", true},                         \
        {IDC_COMBO_PLACEMENT, "combobox_top_center", true}, {IDC_COMBO_PLACEMENT, "combobox_top_right", true},            \
        {IDC_COMBO_PLACEMENT, "combobox_middle_left", true}, {IDC_COMBO_PLACEMENT, "combobox_middle_center", true},       \
        {IDC_COMBO_PLACEMENT, "combobox_middle_right", true}, {IDC_COMBO_PLACEMENT, "combobox_bottom_left", true},        \
        {IDC_COMBO_PLACEMENT, "combobox_bottom_center", true}, {IDC_COMBO_PLACEMENT, "combobox_bottom_right", true},      \
        {IDC_STATIC_DELTA_X, "static_delta_x"}, {IDC_STATIC_DELTA_Y, "static_delta_y"},                                   \
        {IDC_STATIC_ROTATION, "static_rotation"}, {IDC_STATIC_TRANSPARENCY, "static_transparency"}

// A setting held as an edit field's text, saved and loaded as written (static texts, as in
// every table of a kind).
struct SFilterEditSetting
{
    int id;
    const char* attribute;
    const char* default_text;  // null: the language node's "text_initial"
};

// The parts a kind has besides its tables.
struct SAnnotationParts
{
    std::pair<const SFilterEditSetting*, size_t> edits;
    const char* default_face = nullptr;  // null: no font ("face_name", "font_size")
    int default_font_size = 0;           // tenths of a point
    int font_button = 0;                 // the button that opens the font chooser
    bool colour = false;                 // a colour button 1030 ("color")
    unsigned default_colour = 0;
    int keyword_button = 0;              // the button that offers the text's keywords
};

// An up-down's range, set when the panel is made.
struct SSpinRange
{
    int id;
    int minimum;
    int maximum;
};

class CAnnotationFilter : public CFilter
{
public:
    CAnnotationFilter(CFilterType* type, int template_id, CSettings settings, CTexts texts, const SAnnotationParts& parts);

    libzorvel::CXmlNode Save() override;
    void Load(libzorvel::CXmlNode element) override;
    void Reset(const Magick::Image& image) override;

    const std::string& Get_face_name() const { return m_face_name; }
    int Get_font_size() const { return m_font_size; }
    // The font button's handler: the chooser, then the setting-changed rule on OK.
    void On_font();
    // The keyword button's handler: the keyword picked is appended to the text (edit 1027),
    // then the setting-changed rule.
    void On_add_keyword();

protected:
    // After the members are bound: creates the panel, skins the font button, sets ranges.
    void Create_annotation_panel(std::initializer_list<SSpinRange> ranges);
    void Copy_extra_to(CFilter& copy) const override;

    // The field's text, read with window messages (any thread).
    std::string Get_edit_text(int id) const;
    void Set_edit_text(int id, const std::string& text);
    // The selected entry's datum, or that of entry fallback when none is selected.
    LRESULT Get_selected_datum(int id, int fallback) const;
    unsigned Get_colour() const { return m_colour_button.GetColor(); }
    // The five transparency entries' data: the text's opacity, none to very high.
    void Set_transparency_data(int list_id);

    CMFCColorButton m_colour_button;
    CUIButton m_font_button;
    CUIButton m_keyword_button;
    // The copyright sign, file name, extension, folder and path keywords of the text.
    CStringEscaperGroup m_keywords;

private:
    SAnnotationParts m_parts;
    std::string m_face_name;
    int m_font_size = 0;
};
