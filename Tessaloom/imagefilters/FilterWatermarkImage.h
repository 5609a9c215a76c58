// The image watermark: a picture (a logo) made more transparent, scaled, turned and laid
// over the photo at one of nine places with pixel offsets from the photo's edges.
#pragma once

#include "Tessaloom/imagefilters/AnnotationFilter.h"
#include "Tessaloom/imagefilters/WatermarkImageDrawing.h"

class CFilterWatermarkImage : public CAnnotationFilter
{
public:
    static constexpr int group = 0;
    static constexpr const char* key = "watermark_image";

    explicit CFilterWatermarkImage(CFilterType* type);
    // Loads the picture anew for each photo through the batch manager's loaders, which read
    // only an absolute path to a regular file (a relative one against the current folder).
    void Apply(Magick::Image& image) override;
    Magick::Image Load_picture() const;

    SWatermarkImageSettings Get_settings() const;

    void On_browse();

protected:
    void Copy_extra_to(CFilter& copy) const override;

    DECLARE_MESSAGE_MAP()

private:
    CUIButton m_browse_button;
};

class CFilterTypeWatermarkImage final : public CFilterTypeOf<CFilterWatermarkImage>
{
};
