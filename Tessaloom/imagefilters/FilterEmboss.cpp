/*
 * Runs the library's emboss with the values of two sliders. The panel's tables are members of
 * SRadiusSigma instead of file-local ones, so that they can be shared.
 */
#include "Tessaloom/imagefilters/FilterEmboss.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

const SFilterSetting SRadiusSigma::settings[] = {
    {ESettingControl::slider, IDC_RADIUS_SLIDER, "radius", 0, 100, 20},
    {ESettingControl::slider, IDC_SIGMA_SLIDER, "sigma", 0, 100, 8},
};

const SSliderIds SRadiusSigma::sliders[] = {
    {radius, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX},
    {sigma, IDC_SIGMA_VALUE, IDC_SIGMA_MIN, IDC_SIGMA_MAX},
};

const SFilterText SRadiusSigma::texts[] = {
    {IDC_RADIUS_STATIC, "static_radius"},
    {IDC_SIGMA_STATIC, "static_sigma"},
};

CFilterEmboss::CFilterEmboss(CFilterType* type)
    : CFilter(type, IDD_FILTER_EMBOSS, Table(SRadiusSigma::settings), Table(SRadiusSigma::texts))
{
    Use_sliders(SRadiusSigma::sliders, m_sliders);
    Create_panel();
}

void CFilterEmboss::Apply(Magick::Image& image)
{
    // The divisor 20.0 keeps the fractions that an integer division would drop: the defaults 20
    // and 8 give a radius of 1.0 and a sigma of 0.4.
    image.emboss(Get_setting(SRadiusSigma::radius) / 20.0, Get_setting(SRadiusSigma::sigma) / 20.0);
}
