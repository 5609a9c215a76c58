// Negate: inverts every colour channel of all pixels, not only of grey ones.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

class CFilterNegate : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "negate";

    explicit CFilterNegate(CFilterType* type);
    void Apply(Magick::Image& image) override;
};

class CFilterTypeNegate final : public CFilterTypeOf<CFilterNegate>
{
};
