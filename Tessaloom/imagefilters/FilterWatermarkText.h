// The text watermark: one line of text with keywords for the source file, at one of nine
// places with pixel offsets from the photo's edges, turned about its own centre.
#pragma once

#include "Tessaloom/imagefilters/AnnotationFilter.h"
#include "Tessaloom/imagefilters/WatermarkTextDrawing.h"

class CFilterWatermarkText : public CAnnotationFilter
{
public:
    static constexpr int group = 0;
    static constexpr const char* key = "watermark_text";

    explicit CFilterWatermarkText(CFilterType* type);
    void Apply(Magick::Image& image) override;

    // The panel's settings as Apply uses them, read with window messages.
    SWatermarkTextSettings Get_settings() const;


protected:
    DECLARE_MESSAGE_MAP()
};

class CFilterTypeWatermarkText final : public CFilterTypeOf<CFilterWatermarkText>
{
};
