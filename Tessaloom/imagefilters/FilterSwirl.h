// Swirl: turns the middle of photos by up to a full turn.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterSwirl : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "swirl";

    explicit CFilterSwirl(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeSwirl final : public CFilterTypeOf<CFilterSwirl>
{
};
