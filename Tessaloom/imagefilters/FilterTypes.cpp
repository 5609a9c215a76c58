#include "Tessaloom/imagefilters/FilterTypes.h"

#include "Tessaloom/imagefilters/FilterAutoContrast.h"
#include "Tessaloom/imagefilters/FilterAutoRotate.h"
#include "Tessaloom/imagefilters/FilterBlackWhite.h"
#include "Tessaloom/imagefilters/FilterBlur.h"
#include "Tessaloom/imagefilters/FilterBorder.h"
#include "Tessaloom/imagefilters/FilterBrightness.h"
#include "Tessaloom/imagefilters/FilterCharcoal.h"
#include "Tessaloom/imagefilters/FilterColorBalance.h"
#include "Tessaloom/imagefilters/FilterColorReplace.h"
#include "Tessaloom/imagefilters/FilterComment.h"
#include "Tessaloom/imagefilters/FilterContrast.h"
#include "Tessaloom/imagefilters/FilterCrop.h"
#include "Tessaloom/imagefilters/FilterDate.h"
#include "Tessaloom/imagefilters/FilterEdge.h"
#include "Tessaloom/imagefilters/FilterEmboss.h"
#include "Tessaloom/imagefilters/FilterEqualize.h"
#include "Tessaloom/imagefilters/FilterFlip.h"
#include "Tessaloom/imagefilters/FilterGaussianBlur.h"
#include "Tessaloom/imagefilters/FilterHueSaturation.h"
#include "Tessaloom/imagefilters/FilterImplode.h"
#include "Tessaloom/imagefilters/FilterLevels.h"
#include "Tessaloom/imagefilters/FilterNegate.h"
#include "Tessaloom/imagefilters/FilterNoise.h"
#include "Tessaloom/imagefilters/FilterOilPaint.h"
#include "Tessaloom/imagefilters/FilterRaise.h"
#include "Tessaloom/imagefilters/FilterRedEye.h"
#include "Tessaloom/imagefilters/FilterReduceNoise.h"
#include "Tessaloom/imagefilters/FilterResize.h"
#include "Tessaloom/imagefilters/FilterResizeAdvanced.h"
#include "Tessaloom/imagefilters/FilterRoll.h"
#include "Tessaloom/imagefilters/FilterRotate.h"
#include "Tessaloom/imagefilters/FilterSepia.h"
#include "Tessaloom/imagefilters/FilterShade.h"
#include "Tessaloom/imagefilters/FilterSharpen.h"
#include "Tessaloom/imagefilters/FilterSharpenAdvanced.h"
#include "Tessaloom/imagefilters/FilterSolarize.h"
#include "Tessaloom/imagefilters/FilterSpread.h"
#include "Tessaloom/imagefilters/FilterSwirl.h"
#include "Tessaloom/imagefilters/FilterThumbnail.h"
#include "Tessaloom/imagefilters/FilterWatermarkImage.h"
#include "Tessaloom/imagefilters/FilterWatermarkText.h"
#include "Tessaloom/imagefilters/FilterWave.h"

namespace
{
template <class T>
std::unique_ptr<CFilterType> make()
{
    return std::make_unique<T>();
}
}  // namespace

std::vector<std::unique_ptr<CFilterType>> Create_filter_types()
{
    // Registration order, which the chooser's lists follow: comment, date, watermark_text,
    // auto_contrast, brightness, contrast, color_balance, equalize, hue_saturation, levels,
    // reduce_noise, sharpen, red_eye, sharpen_advanced, auto_rotate, color_replace,
    // watermark_image, crop, flip, resize, resize_advanced, roll, rotate, thumbnail, blur,
    // border, charcoal, edge, emboss, gaussian_blur, black_white, implode, negate, noise,
    // oil_paint, raise, sepia, solarize, shade, spread, swirl, wave.
    std::unique_ptr<CFilterType> types[] = {
        make<CFilterTypeComment>(),
        make<CFilterTypeDate>(),
        make<CFilterTypeWatermarkText>(),
        make<CFilterTypeAutoContrast>(),
        make<CFilterTypeBrightness>(),
        make<CFilterTypeContrast>(),
        make<CFilterTypeColorBalance>(),
        make<CFilterTypeEqualize>(),
        make<CFilterTypeHueSaturation>(),
        make<CFilterTypeLevels>(),
        make<CFilterTypeReduceNoise>(),
        make<CFilterTypeSharpen>(),
        make<CFilterTypeRedEye>(),
        make<CFilterTypeSharpenAdvanced>(),
        make<CFilterTypeAutoRotate>(),
        make<CFilterTypeColorReplace>(),
        make<CFilterTypeWatermarkImage>(),
        make<CFilterTypeCrop>(),
        make<CFilterTypeFlip>(),
        make<CFilterTypeResize>(),
        make<CFilterTypeResizeAdvanced>(),
        make<CFilterTypeRoll>(),
        make<CFilterTypeRotate>(),
        make<CFilterTypeThumbnail>(),
        make<CFilterTypeBlur>(),
        make<CFilterTypeBorder>(),
        make<CFilterTypeCharcoal>(),
        make<CFilterTypeEdge>(),
        make<CFilterTypeEmboss>(),
        make<CFilterTypeGaussianBlur>(),
        make<CFilterTypeBlackWhite>(),
        make<CFilterTypeImplode>(),
        make<CFilterTypeNegate>(),
        make<CFilterTypeNoise>(),
        make<CFilterTypeOilPaint>(),
        make<CFilterTypeRaise>(),
        make<CFilterTypeSepia>(),
        make<CFilterTypeSolarize>(),
        make<CFilterTypeShade>(),
        make<CFilterTypeSpread>(),
        make<CFilterTypeSwirl>(),
        make<CFilterTypeWave>(),
    };
    return {std::make_move_iterator(std::begin(types)), std::make_move_iterator(std::end(types))};
}
