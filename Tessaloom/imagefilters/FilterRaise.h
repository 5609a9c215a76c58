// Raise: a bevelled frame of twice the border's width, raised or lowered.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"
#include "platform/ui/Controls.h"

class CFilterRaise : public CFilter
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "raise";

    explicit CFilterRaise(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    SSliderControls m_sliders[1];
    CComboBox m_effect;
};

class CFilterTypeRaise final : public CFilterTypeOf<CFilterRaise>
{
};
