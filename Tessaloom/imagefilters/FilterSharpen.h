// Sharpen: sharpens photos by a radius that grows with the amount.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSharpen : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "sharpen";

    explicit CFilterSharpen(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeSharpen final : public CFilterTypeOf<CFilterSharpen>
{
};
