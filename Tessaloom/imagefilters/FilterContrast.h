// Contrast: the library's brightness-contrast, both in percent.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

// Passes both slider values, each from -50 to 50, unscaled to the library, once the image has its
// pixels to itself; 0 leaves either unchanged.
class CFilterContrast : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "contrast";

    explicit CFilterContrast(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeContrast final : public CFilterTypeOf<CFilterContrast>
{
};
