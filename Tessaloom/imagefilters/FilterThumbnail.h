// Thumbnail: scales photos into a box, keeping their proportions or stretched to it.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "platform/ui/Controls.h"

class CFilterThumbnail : public CFilter
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "thumbnail";

    explicit CFilterThumbnail(CFilterType* type);
    void Apply(Magick::Image& image) override;
    bool Get_scale_geometry(size_t columns, size_t rows, Magick::Geometry& geometry) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CSpinButtonCtrl m_width;
    CSpinButtonCtrl m_height;
    CComboBox m_method;
};

class CFilterTypeThumbnail final : public CFilterTypeOf<CFilterThumbnail>
{
};
