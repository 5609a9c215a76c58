// Oil paint: the library's oil painting with a radius of up to 10 pixels.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterOilPaint : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "oil_paint";

    explicit CFilterOilPaint(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeOilPaint final : public CFilterTypeOf<CFilterOilPaint>
{
};
