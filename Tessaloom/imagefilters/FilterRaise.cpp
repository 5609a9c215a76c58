/*
 * Puts a bevelled frame around photos, with its width from a slider and its direction from a list.
 */
#include "Tessaloom/imagefilters/FilterRaise.h"

#include <algorithm>

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { border, effect };
// Position of combo_raise in the list, after combo_lower at 0; swapping these rows in texts would
// swap the effects.
constexpr int effect_raise = 1;

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_BORDER_SLIDER, "border", 0, 100, 20, 0, false},
    {ESettingControl::combo, IDC_LIST, "effect", 0, 0, 1},
};

const SSliderIds sliders[] = {
    {border, IDC_BORDER_VALUE, IDC_BORDER_MIN, IDC_BORDER_MAX},
};

const SFilterText texts[] = {
    {IDC_BORDER_STATIC, "static_border"},
    {IDC_EFFECT_STATIC, "static_effect"},
    {IDC_LIST, "combo_lower", true},
    {IDC_LIST, "combo_raise", true},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterRaise, CFilter)
    ON_CBN_SELCHANGE(IDC_LIST, On_setting_changed)
END_MESSAGE_MAP()

CFilterRaise::CFilterRaise(CFilterType* type) : CFilter(type, IDD_FILTER_RAISE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Bind(IDC_LIST, m_effect);
    Create_panel();
}

void CFilterRaise::Apply(Magick::Image& image)
{
    // The library refuses a frame that reaches the middle of the photo, so a small photo gets the
    // widest frame that fits.
    const size_t frame = static_cast<size_t>(Get_setting(border)) * 2;
    // Each side is limited on its own, to the largest whole number below half its length. A border
    // of 20 asks for a frame of 40; a photo of 61 by 300 pixels then gets 30 across and 40 down.
    const Magick::Geometry geometry(std::min(frame, (image.columns() - 1) / 2), std::min(frame, (image.rows() - 1) / 2), 0, 0);
    image.raise(geometry, Get_setting(effect) == effect_raise);
}
