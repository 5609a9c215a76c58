// Hue and saturation: shifts hue, saturation and lightness in percent.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterHueSaturation : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "hue_saturation";

    explicit CFilterHueSaturation(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[3];
};

class CFilterTypeHueSaturation final : public CFilterTypeOf<CFilterHueSaturation>
{
};
