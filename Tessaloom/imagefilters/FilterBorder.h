// Border: a coloured frame around each photo, in pixels or in percent of the photo's size,
// optionally scaled back to the size the photo had.
#pragma once

#include "Tessaloom/imagefilters/FilterSized.h"
#include "platform/ui/ColorButton.h"
#include "platform/ui/Controls.h"

class CFilterBorder : public CFilterPixelsOrPercent
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "border";

    explicit CFilterBorder(CFilterType* type);
    void Apply(Magick::Image& image) override;
    void Get_output_size(size_t& columns, size_t& rows) override;
    // Stores the reference size for the unit conversions; the panel does not show it.
    void Set_image(const Magick::Image& image) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CButton m_pixels;
    CButton m_percents;
    CSpinButtonCtrl m_width;
    CSpinButtonCtrl m_height;
    CMFCColorButton m_colour;
    CButton m_keep_size;
};

class CFilterTypeBorder final : public CFilterTypeOf<CFilterBorder>
{
};
