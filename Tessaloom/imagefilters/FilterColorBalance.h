// Color balance: a gamma for each of red, green and blue, from 0 to 10.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterColorBalance : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "color_balance";

    explicit CFilterColorBalance(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[3];
};

class CFilterTypeColorBalance final : public CFilterTypeOf<CFilterColorBalance>
{
};
