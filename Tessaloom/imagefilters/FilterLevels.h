// Levels: moves the black point, the white point and the midtones of all channels or of one.
// The white slider counts down from 255; the middle one's 10 is the neutral mid point 1.0.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"
#include "platform/ui/Controls.h"

class CFilterLevels : public CFilter
{
public:
    static constexpr int group = 1;
    static constexpr const char* key = "levels";

    explicit CFilterLevels(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    SSliderControls m_sliders[3];
    CComboBox m_channel;
};

class CFilterTypeLevels final : public CFilterTypeOf<CFilterLevels>
{
};
