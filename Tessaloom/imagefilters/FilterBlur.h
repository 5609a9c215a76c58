// Blur: softens photos by a sigma of up to 5 pixels.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterBlur : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "blur";

    explicit CFilterBlur(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeBlur final : public CFilterTypeOf<CFilterBlur>
{
};
