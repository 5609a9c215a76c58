// Edge: the edges of photos, found with a radius of 1 to 5 pixels.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

class CFilterEdge : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "edge";

    explicit CFilterEdge(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[1];
};

class CFilterTypeEdge final : public CFilterTypeOf<CFilterEdge>
{
};
