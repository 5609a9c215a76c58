// Equalize: spreads the tones of photos evenly.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"

// Needs neither control members nor a message map, because there is nothing to set: Apply treats
// every photo alike.
class CFilterEqualize : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "equalize";

    explicit CFilterEqualize(CFilterType* type);
    void Apply(Magick::Image& image) override;
};

class CFilterTypeEqualize final : public CFilterTypeOf<CFilterEqualize>
{
};
