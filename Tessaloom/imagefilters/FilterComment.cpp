/*
 * Draws a block of text onto a photo with the place, font, colour and opacity chosen on the panel.
 * Get_settings gathers the panel's values into one SCommentSettings, and Apply hands that to
 * Draw_comment together with the keywords. The placement list carries its positions as item data,
 * which the constructor attaches once the panel exists and Get_settings unpacks again.
 */
#include "Tessaloom/imagefilters/FilterComment.h"

#include <cstdlib>
#include <iterator>

#include <Magick++/Image.h>

#include "Tessaloom/resources/AnnotationPanels.h"

namespace
{
enum : size_t { placement, transparency, align };

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_COMBO_PLACEMENT, "placement", 0, 0, 0},
    {ESettingControl::combo, IDC_COMBO_TRANSPARENCY, "transparency", 0, 0, 2},
    {ESettingControl::combo, IDC_COMMENT_COMBO_ALIGN, "align", 0, 0, 1},
};

const SFilterEditSetting edits[] = {
    {IDC_COMMENT_EDIT_LEFT, "left", "50"},
    {IDC_COMMENT_EDIT_TOP, "top", "50"},
    {IDC_EDIT_TEXT, "text", nullptr},
};

const SFilterText texts[] = {
    {IDC_STATIC_TEXT, "static_text"},
    {IDC_COMMENT_BUTTON_KEYWORD, "button_add_keyword"},
    {IDC_COMMENT_BUTTON_FONT, "button_font"},
    {IDC_STATIC_PLACEMENT, "static_placement"},
    {IDC_COMBO_PLACEMENT, "combobox_bottom", true},
    {IDC_COMBO_PLACEMENT, "combobox_middle", true},
    {IDC_COMBO_PLACEMENT, "combobox_top", true},
    {IDC_COMBO_PLACEMENT, "combobox_user_defined", true},
    ANNOTATION_TRANSPARENCY_TEXTS,
    {IDC_COMMENT_COMBO_ALIGN, "combobox_align_left", true},
    {IDC_COMMENT_COMBO_ALIGN, "combobox_align_center", true},
};

// Left in bits 0-7, top above; the user-defined entry takes the two edits.
constexpr LPARAM placement_data[] = {0x5032, 0x3232, 0x1432, -1};
// The index of the last placement entry, whose datum is -1. The two must stay on the same entry,
// since Update_labels tests the index and Get_settings the datum.
constexpr int user_defined = 3;
}  // namespace

BEGIN_MESSAGE_MAP(CFilterComment, CAnnotationFilter)
    ON_BN_CLICKED(IDC_COMMENT_BUTTON_FONT, On_font)
    ON_BN_CLICKED(IDC_COMMENT_BUTTON_KEYWORD, On_add_keyword)
    ON_CBN_SELCHANGE(IDC_COMBO_PLACEMENT, On_placement_changed)
    ON_BN_CLICKED(IDC_COLOR_BUTTON, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_TEXT, On_setting_changed)
    ON_EN_CHANGE(IDC_COMMENT_EDIT_LEFT, On_setting_changed)
    ON_EN_CHANGE(IDC_COMMENT_EDIT_TOP, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMBO_TRANSPARENCY, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMMENT_COMBO_ALIGN, On_setting_changed)
END_MESSAGE_MAP()

CFilterComment::CFilterComment(CFilterType* type)
    : CAnnotationFilter(type, IDD_FILTER_COMMENT, Table(settings), Table(texts),
                        {Table(edits), "Arial", 280, IDC_COMMENT_BUTTON_FONT, true, 0xFFBBBB, IDC_COMMENT_BUTTON_KEYWORD})
{
    // CB_SETITEMDATA can only attach a number to an entry that exists, so the panel and its list
    // come first.
    Create_annotation_panel({{IDC_COMMENT_SPIN_LEFT, 0, 100}, {IDC_COMMENT_SPIN_TOP, 0, 100}});
    for (size_t i = 0; i < std::size(placement_data); ++i)
        ::SendMessageA(::GetDlgItem(m_hWnd, IDC_COMBO_PLACEMENT), CB_SETITEMDATA, i, placement_data[i]);
    Set_transparency_data(IDC_COMBO_TRANSPARENCY);
}

SCommentSettings CFilterComment::Get_settings() const
{
    SCommentSettings s;
    s.text = Get_edit_text(IDC_EDIT_TEXT);
    s.face_name = Get_face_name();
    s.font_size = Get_font_size();
    const LRESULT datum = Get_selected_datum(IDC_COMBO_PLACEMENT, 0);
    // The packed positions are all positive, so -1 cannot be mistaken for one of them.
    if (datum == -1)
    {
        // atoi turns an empty or non-numeric field into 0.
        s.left = atoi(Get_edit_text(IDC_COMMENT_EDIT_LEFT).c_str());
        s.top = atoi(Get_edit_text(IDC_COMMENT_EDIT_TOP).c_str());
    }
    else
    {
        // The bottom entry, 0x5032, unpacks to a left of 0x32, or 50 percent, and a top of 0x50,
        // or 80 percent.
        s.left = static_cast<int>(datum & 0xFF);
        s.top = static_cast<int>(datum / 256);
    }
    s.colour = Get_colour();
    s.opacity = static_cast<unsigned char>(Get_selected_datum(IDC_COMBO_TRANSPARENCY, 2));
    // Entry 0 of the list aligns left; entry 1, the default, centres.
    s.centred = Get_setting(align) != 0;
    return s;
}

void CFilterComment::Apply(Magick::Image& image)
{
    Draw_comment(image, Get_settings(), m_keywords);
}

void CFilterComment::Update_labels()
{
    // The position fields take input only for the user-defined entry, the one case in which
    // Get_settings reads them.
    const BOOL user = Get_setting(placement) == user_defined;
    for (int id : {IDC_COMMENT_EDIT_LEFT, IDC_COMMENT_SPIN_LEFT, IDC_COMMENT_EDIT_TOP, IDC_COMMENT_SPIN_TOP})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), user);
}

void CFilterComment::On_placement_changed()
{
    // The fields are enabled or disabled first, so they fit the new placement by the time the
    // change is reported.
    Update_labels();
    On_setting_changed();
}
