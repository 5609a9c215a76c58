// Spread: scatters each pixel by up to half the amount in pixels.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSpread : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "spread";

    explicit CFilterSpread(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeSpread final : public CFilterTypeOf<CFilterSpread>
{
};
