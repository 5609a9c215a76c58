// Sepia: the library's sepia tone at a threshold of 155 to 255, then the saturation in percent.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSepia : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "sepia";

    explicit CFilterSepia(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeSepia final : public CFilterTypeOf<CFilterSepia>
{
};
