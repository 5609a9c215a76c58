// Solarize: negates every sample above a threshold that falls from 255 to 0 as the amount grows.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSolarize : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "solarize";

    explicit CFilterSolarize(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeSolarize final : public CFilterTypeOf<CFilterSolarize>
{
};
