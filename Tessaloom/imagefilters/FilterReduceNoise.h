// Reduce noise: the library's enhance or despeckle, as the list says.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "platform/ui/Controls.h"

class CFilterReduceNoise : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "reduce_noise";

    explicit CFilterReduceNoise(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CComboBox m_algorithm;
};

class CFilterTypeReduceNoise final : public CFilterTypeOf<CFilterReduceNoise>
{
};
