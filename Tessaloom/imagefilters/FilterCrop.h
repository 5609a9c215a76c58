// Crop: cuts a rectangle out of each photo, in pixels or in percent of the photo's size.
#pragma once

#include "Tessaloom/imagefilters/FilterSized.h"
#include "platform/ui/Controls.h"

class CFilterCrop : public CFilterPixelsOrPercent
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "crop";

    explicit CFilterCrop(CFilterType* type);
    void Apply(Magick::Image& image) override;
    void Get_output_size(size_t& columns, size_t& rows) override;

protected:
    int Get_default(const SFilterSetting& setting) const override;

    DECLARE_MESSAGE_MAP()

private:
    CButton m_pixels;
    CButton m_percents;
    CSpinButtonCtrl m_left;
    CSpinButtonCtrl m_top;
    CSpinButtonCtrl m_width;
    CSpinButtonCtrl m_height;
};

class CFilterTypeCrop final : public CFilterTypeOf<CFilterCrop>
{
};
