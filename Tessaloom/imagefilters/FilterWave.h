// Wave: shifts the columns of photos along a sine wave whose length follows each photo's width
// (length 50 is one wave across the photo).
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterWave : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "wave";

    explicit CFilterWave(CFilterType* type);
    void Apply(Magick::Image& image) override;
    void Get_output_size(size_t& columns, size_t& rows) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeWave final : public CFilterTypeOf<CFilterWave>
{
};
