#include "Tessaloom/imagefilters/FilterWave.h"

#include <algorithm>

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { amplitude, length };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_AMPLITUDE_SLIDER, "amplitude", 0, 100, 15},
    {ESettingControl::slider, IDC_LENGTH_SLIDER, "length", 0, 100, 25},
};

const SSliderIds sliders[] = {
    {amplitude, IDC_AMPLITUDE_VALUE, IDC_AMPLITUDE_MIN, IDC_AMPLITUDE_MAX},
    {length, IDC_LENGTH_VALUE, IDC_LENGTH_MIN, IDC_LENGTH_MAX},
};

const SFilterText texts[] = {
    {IDC_AMPLITUDE_STATIC, "static_amplitude"},
    {IDC_LENGTH_STATIC, "static_length"},
};
}  // namespace

CFilterWave::CFilterWave(CFilterType* type) : CFilter(type, IDD_FILTER_WAVE, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterWave::Get_output_size(size_t&, size_t& rows)
{
    // The wave takes its amplitude above and below the photo.
    rows += 2 * static_cast<size_t>(std::max(0, Get_setting(amplitude)));
}

void CFilterWave::Apply(Magick::Image& image)
{
    const double wavelength = Get_setting(length) / 100.0 * static_cast<double>(image.columns()) * 2;
    // A wave of no length divides by zero in the library; one pixel is the shortest it draws.
    image.wave(Get_setting(amplitude), std::max(wavelength, 1.0));
}
