// Implode: pulls the middle of photos inwards by a factor of up to 1.25.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterImplode : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "implode";

    explicit CFilterImplode(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeImplode final : public CFilterTypeOf<CFilterImplode>
{
};
