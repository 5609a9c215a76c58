/*
 * Blurs photos with a width and a sigma that two sliders give in tenths of a pixel.
 */
#include "Tessaloom/imagefilters/FilterGaussianBlur.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { width, sigma };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_WIDTH_SLIDER, "width", 0, 100, 0},
    {ESettingControl::slider, IDC_SIGMA_SLIDER, "sigma", 0, 100, 0},
};

const SSliderIds sliders[] = {
    {width, IDC_WIDTH_VALUE, IDC_WIDTH_MIN, IDC_WIDTH_MAX},
    {sigma, IDC_SIGMA_VALUE, IDC_SIGMA_MIN, IDC_SIGMA_MAX},
};

const SFilterText texts[] = {
    {IDC_WIDTH_STATIC, "static_width"},
    {IDC_SIGMA_STATIC, "static_sigma"},
};
}  // namespace

CFilterGaussianBlur::CFilterGaussianBlur(CFilterType* type)
    : CFilter(type, IDD_FILTER_GAUSSIAN_BLUR, Table(settings), Table(texts))
{
    // A further slider needs a row in settings and in sliders as well as another element in
    // m_sliders.
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterGaussianBlur::Apply(Magick::Image& image)
{
    // Dividing by 10.0 keeps the tenths: slider position 25 becomes 2.5 pixels.
    image.gaussianBlur(Get_setting(width) / 10.0, Get_setting(sigma) / 10.0);
}
