/*
 * Swaps one colour for another throughout a photo. Each side of the swap is a pair of settings, a
 * list entry and a button colour, which colour_of reduces to one colour for Apply. A new list
 * choice goes through On_type_changed, which first disables the controls that the choice makes
 * irrelevant and then reports the change, while the colour buttons report directly.
 */
#include "Tessaloom/imagefilters/FilterColorReplace.h"

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
// Positions in settings, kept in the order of its rows; the sliders table refers to the tolerance
// by the same number.
enum : size_t { original_type, original_colour, new_type, new_colour, tolerance };
// The entries of both lists.
enum : int { custom, transparency, white, black };
constexpr int default_colour = 0xFFBBBB;  // red 187, green 187, blue 255

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_ORIGINAL_COLOR_LIST, "original_color_type", 0, 0, custom},
    {ESettingControl::colour, IDC_ORIGINAL_COLOR_BUTTON, "original_color", 0, 0, default_colour},
    {ESettingControl::combo, IDC_NEW_COLOR_LIST, "new_color_type", 0, 0, custom},
    {ESettingControl::colour, IDC_NEW_COLOR_BUTTON, "new_color", 0, 0, default_colour},
    {ESettingControl::slider, IDC_TOLERANCE_SLIDER, "tolerance", 0, 100, 0},
};

const SSliderIds sliders[] = {
    {tolerance, IDC_TOLERANCE_VALUE, IDC_TOLERANCE_MIN, IDC_TOLERANCE_MAX},
};

// The entries stand in the order of the enumerators custom to black and must stay so, because the
// selected index is compared with those enumerators.
#define COLOR_REPLACE_ENTRIES(list)                                                                                  \
    {list, "combobox_custom", true}, {list, "combobox_transparency", true}, {list, "combobox_white", true}, \
        {list, "combobox_black", true}

const SFilterText texts[] = {
    {IDC_ORIGINAL_COLOR_STATIC, "static_original_color"},
    COLOR_REPLACE_ENTRIES(IDC_ORIGINAL_COLOR_LIST),
    {IDC_NEW_COLOR_STATIC, "static_new_color"},
    COLOR_REPLACE_ENTRIES(IDC_NEW_COLOR_LIST),
    {IDC_TOLERANCE_STATIC, "static_tolerance"},
};

// The controls of the tolerance, which a transparent source colour does not use.
const int tolerance_controls[] = {IDC_TOLERANCE_STATIC, IDC_TOLERANCE_SLIDER, IDC_TOLERANCE_VALUE, IDC_TOLERANCE_MIN,
                                  IDC_TOLERANCE_MAX};

// The library counts opacity from 0 (opaque) to 255 (transparent), in the packed value's top byte.
Magick::Color colour_of(int type, int button_colour)
{
    // The button's colour counts only in the default branch, which takes the custom entry and any
    // value that is not one of the three fixed colours.
    switch (type)
    {
    case transparency:
        return Color_from_rgba(0xFF000000u);
    case white:
        return Color_from_rgba(0x00FFFFFFu);
    case black:
        return Color_from_rgba(0);
    default:
        return Color_from_rgba(static_cast<unsigned>(button_colour));
    }
}
}  // namespace

BEGIN_MESSAGE_MAP(CFilterColorReplace, CFilter)
    ON_CBN_SELCHANGE(IDC_ORIGINAL_COLOR_LIST, On_type_changed)
    ON_CBN_SELCHANGE(IDC_NEW_COLOR_LIST, On_type_changed)
    ON_BN_CLICKED(IDC_ORIGINAL_COLOR_BUTTON, On_setting_changed)
    ON_BN_CLICKED(IDC_NEW_COLOR_BUTTON, On_setting_changed)
END_MESSAGE_MAP()

CFilterColorReplace::CFilterColorReplace(CFilterType* type)
    : CFilter(type, IDD_FILTER_COLOR_REPLACE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Bind(IDC_ORIGINAL_COLOR_LIST, m_original_type);
    Bind(IDC_ORIGINAL_COLOR_BUTTON, m_original_colour);
    Bind(IDC_NEW_COLOR_LIST, m_new_type);
    Bind(IDC_NEW_COLOR_BUTTON, m_new_colour);
    Create_panel();
}

void CFilterColorReplace::Apply(Magick::Image& image)
{
    const int source = Get_setting(original_type);
    // A transparent source leaves the image's own fuzz as it is.
    if (source != transparency)
        image.colorFuzz(Scale_8bit_to_quantum(Get_setting(tolerance)));
    // opaque() recolours the pixels that match its first colour within the image's fuzz, so the
    // fuzz has to be set before this call.
    image.opaque(colour_of(source, Get_setting(original_colour)), colour_of(Get_setting(new_type), Get_setting(new_colour)));
}

void CFilterColorReplace::Update_labels()
{
    CFilter::Update_labels();
    const int source = Get_setting(original_type);
    // A button is enabled only while its own list is at custom, the entry for which colour_of uses
    // the button's colour.
    m_original_colour.EnableWindow(source == custom);
    m_new_colour.EnableWindow(Get_setting(new_type) == custom);
    for (int id : tolerance_controls)
        ::EnableWindow(::GetDlgItem(m_hWnd, id), source != transparency);
}

void CFilterColorReplace::On_type_changed()
{
    // The controls are switched before the change is reported, so the panel already fits the new
    // choice when On_setting_changed runs.
    Update_labels();
    On_setting_changed();
}
