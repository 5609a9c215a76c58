// Flip: top and bottom exchanged, then left and right, each when its box is ticked.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "platform/ui/Controls.h"

class CFilterFlip : public CFilter
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "flip";

    explicit CFilterFlip(CFilterType* type);
    void Apply(Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CButton m_vertically;
    CButton m_horizontally;
};

class CFilterTypeFlip final : public CFilterTypeOf<CFilterFlip>
{
};
