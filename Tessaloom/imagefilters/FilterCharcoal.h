// Charcoal: photos drawn in charcoal with a radius and sigma of up to 5 pixels, set on a panel
// like emboss's.
#pragma once

#include "Tessaloom/imagefilters/FilterEmboss.h"

class CFilterCharcoal : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "charcoal";

    explicit CFilterCharcoal(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeCharcoal final : public CFilterTypeOf<CFilterCharcoal>
{
};
