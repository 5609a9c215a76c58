// Emboss: a relief of photos with a radius and sigma of up to 5 pixels.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

// Emboss's radius and sigma sliders, 0 to 100 each in twentieths of a pixel; charcoal's panel
// is the same.
struct SRadiusSigma
{
    enum : size_t { radius, sigma };
    static const SFilterSetting settings[2];
    static const SSliderIds sliders[2];
    static const SFilterText texts[2];
};

class CFilterEmboss : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "emboss";

    explicit CFilterEmboss(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeEmboss final : public CFilterTypeOf<CFilterEmboss>
{
};
