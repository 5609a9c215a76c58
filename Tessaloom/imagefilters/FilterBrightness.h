// Brightness: lightness in percent, then a gamma from 0 to 2.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"

// Holds the controls of two sliders whose values Apply turns into lightness and gamma; both start
// at 0, where the photo keeps its tones.
class CFilterBrightness : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "brightness";

    explicit CFilterBrightness(CFilterType* type);
    void Apply(Magick::Image& image) override;

private:
    SSliderControls m_sliders[2];
};

class CFilterTypeBrightness final : public CFilterTypeOf<CFilterBrightness>
{
};
