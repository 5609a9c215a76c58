// Auto rotate: turns each photo upright as its orientation tag says, then marks it top-left so
// that viewers do not turn it again.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

class CFilterAutoRotate : public CFilter
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "auto_rotate";

    explicit CFilterAutoRotate(CFilterType* type);
    void Apply(Magick::Image& image) override;
};

class CFilterTypeAutoRotate final : public CFilterTypeOf<CFilterAutoRotate>
{
};
