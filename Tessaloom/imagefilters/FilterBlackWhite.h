// Black and white: takes all saturation out of photos.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

class CFilterBlackWhite : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "black_white";

    explicit CFilterBlackWhite(CFilterType* type);
    void Apply(Magick::Image& image) override;
};

class CFilterTypeBlackWhite final : public CFilterTypeOf<CFilterBlackWhite>
{
};
