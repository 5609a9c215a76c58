// Sharpen advanced: an unsharp mask with its amount, its radius (as the blur's sigma, the library
// choosing the kernel) and a threshold below which differences are left alone.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSharpenAdvanced : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "sharpen_advanced";

    explicit CFilterSharpenAdvanced(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[3];
};

class CFilterTypeSharpenAdvanced final : public CFilterTypeOf<CFilterSharpenAdvanced>
{
};
