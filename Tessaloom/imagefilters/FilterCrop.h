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
    // Given a photo's size in columns and rows, the region cut out of it: its offset and size.
    void region(size_t& x, size_t& y, size_t& columns, size_t& rows) const;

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
