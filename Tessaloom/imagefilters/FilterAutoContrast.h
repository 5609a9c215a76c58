// Auto contrast: stretches the tones of photos to the full range.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

class CFilterAutoContrast : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "auto_contrast";

    explicit CFilterAutoContrast(CFilterType* type);
    void Apply(Magick::Image& image) override;
};

class CFilterTypeAutoContrast final : public CFilterTypeOf<CFilterAutoContrast>
{
};
