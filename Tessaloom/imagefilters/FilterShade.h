// Shade: lights photos from the azimuth and elevation in degrees, in grey or in colour.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"
#include "platform/ui/Controls.h"

class CFilterShade : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "shade";

    explicit CFilterShade(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    SSliderControls m_sliders[2];
    CButton m_grayscale;
};

class CFilterTypeShade final : public CFilterTypeOf<CFilterShade>
{
};
