// Noise: adds grain of the kind the list names; each entry carries the library's noise type,
// and the element stores the entry's index.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "platform/ui/Controls.h"

class CFilterNoise : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "noise";

    explicit CFilterNoise(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CComboBox m_noise_type;
};

class CFilterTypeNoise final : public CFilterTypeOf<CFilterNoise>
{
};
