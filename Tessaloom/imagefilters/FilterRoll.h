// Roll: shifts each photo by columns and rows, in pixels or in percent of the photo's size,
// wrapping what leaves one edge around to the opposite one.
#pragma once

#include "Tessaloom/imagefilters/FilterSized.h"
#include "platform/ui/Controls.h"

class CFilterRoll : public CFilterPixelsOrPercent
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "roll";

    explicit CFilterRoll(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CButton m_pixels;
    CButton m_percents;
    CSpinButtonCtrl m_columns;
    CSpinButtonCtrl m_rows;
};

class CFilterTypeRoll final : public CFilterTypeOf<CFilterRoll>
{
};
