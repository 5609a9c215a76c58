// Gaussian blur: softens photos with a Gaussian of the given width and sigma, up to 10 pixels each.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterGaussianBlur : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "gaussian_blur";

    explicit CFilterGaussianBlur(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeGaussianBlur final : public CFilterTypeOf<CFilterGaussianBlur>
{
};
