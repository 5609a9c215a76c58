/*
 * Remaps the tones of a photo between a black and a white point, with a gamma for the midtones.
 * The list chooses the channels and three sliders give the points and the gamma. Apply works out
 * the points on an 8-bit scale and converts them to the library's quantum range last.
 */
#include "Tessaloom/imagefilters/FilterLevels.h"

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { channel, black, middle, white };

// The library's channel selection of each entry, in list order: every bit for all channels.
const int channels[] = {-1, MagickCore::RedChannel, MagickCore::GreenChannel, MagickCore::BlueChannel};

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_LIST, "channel", 0, 0, 0},
    {ESettingControl::slider, IDC_BLACK_SLIDER, "black", 0, 100, 0},
    {ESettingControl::slider, IDC_MIDDLE_SLIDER, "middle", 0, 100, 10},
    {ESettingControl::slider, IDC_WHITE_SLIDER, "white", 0, 100, 0},
};

const SSliderIds sliders[] = {
    {black, IDC_BLACK_VALUE, IDC_BLACK_MIN, IDC_BLACK_MAX},
    {middle, IDC_MIDDLE_VALUE, IDC_MIDDLE_MIN, IDC_MIDDLE_MAX},
    {white, IDC_WHITE_VALUE, IDC_WHITE_MIN, IDC_WHITE_MAX},
};

const SFilterText texts[] = {
    {IDC_CHANNEL_STATIC, "static_channel"},
    {IDC_LIST, "combobox_rgb", true},
    {IDC_LIST, "combobox_red", true},
    {IDC_LIST, "combobox_green", true},
    {IDC_LIST, "combobox_blue", true},
    {IDC_BLACK_STATIC, "static_black_point"},
    {IDC_MIDDLE_STATIC, "static_middle"},
    {IDC_WHITE_STATIC, "static_white_point"},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterLevels, CFilter)
    ON_CBN_SELCHANGE(IDC_LIST, On_setting_changed)
END_MESSAGE_MAP()

CFilterLevels::CFilterLevels(CFilterType* type) : CFilter(type, IDD_FILTER_LEVELS, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Bind(IDC_LIST, m_channel);
    Create_panel();
    // Runs after Create_panel because item data can be attached only to entries that exist. Entry
    // n gets channels[n], so the combobox rows in texts must keep the order of that array.
    for (int entry = 0; entry < static_cast<int>(std::size(channels)); ++entry)
        m_channel.SetItemData(entry, static_cast<DWORD_PTR>(channels[entry]));
}

void CFilterLevels::Apply(Magick::Image& image)
{
    // For example, 20 on both sliders gives a black point of 51 and a white point of 255 - 51 =
    // 204.
    const double black_point = Get_setting(black) * 255 / 100.0;
    const double white_point = 255 - Get_setting(white) * 255 / 100.0;
    // Without a selected entry, the fallback -1 means all channels.
    image.levelChannel(static_cast<MagickCore::ChannelType>(Get_selected_datum(channel, -1)), Scale_8bit_to_quantum(black_point),
                       Scale_8bit_to_quantum(white_point), Get_setting(middle) / 10.0);
}
