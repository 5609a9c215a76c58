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

struct SFilterKind
{
    std::unique_ptr<CFilterType> (*make)();
    const char* key;
    // Images of the size it makes that the filter holds beside the one it is given while it
    // works, as measured on a photo (the filter tests check each kind): its result, and the
    // copies and passes some make beside it.
    unsigned working_images;
};

template <class TType>
constexpr SFilterKind kind(unsigned working_images = 1)
{
    return {&make<TType>, TType::Filter::key, working_images};
}

// Registration order, which the chooser's lists follow.
constexpr SFilterKind kinds[] = {
    kind<CFilterTypeComment>(3),  // its result and the text's layer, drawn at the photo's size
    kind<CFilterTypeDate>(2),  // its result and the text's layer
    kind<CFilterTypeWatermarkText>(4),  // its result and the text's layer at the photo's size, and the drawing's buffers
                                        // (measured up to 27.4 bytes a pixel, past three images' 24)
    kind<CFilterTypeAutoContrast>(),
    kind<CFilterTypeBrightness>(),
    kind<CFilterTypeContrast>(),
    kind<CFilterTypeColorBalance>(),
    kind<CFilterTypeEqualize>(),
    kind<CFilterTypeHueSaturation>(),
    kind<CFilterTypeLevels>(),
    kind<CFilterTypeReduceNoise>(2),  // its result and the despeckle's working copy
    kind<CFilterTypeSharpen>(),
    kind<CFilterTypeRedEye>(),
    kind<CFilterTypeSharpenAdvanced>(2),  // the blurred copy it subtracts and its result
    kind<CFilterTypeAutoRotate>(),
    kind<CFilterTypeColorReplace>(),
    kind<CFilterTypeWatermarkImage>(),
    kind<CFilterTypeCrop>(),
    kind<CFilterTypeFlip>(),
    kind<CFilterTypeResize>(),
    kind<CFilterTypeResizeAdvanced>(),
    kind<CFilterTypeRoll>(),
    kind<CFilterTypeRotate>(),
    kind<CFilterTypeThumbnail>(),
    kind<CFilterTypeBlur>(2),  // its pass across and its pass down
    kind<CFilterTypeBorder>(2),  // the photo with its border, and kept to the photo's size the scaled copy too
    kind<CFilterTypeCharcoal>(5),  // the edges, their blur, the normalised and the grey copy and its result, by the radius
    kind<CFilterTypeEdge>(),
    kind<CFilterTypeEmboss>(3),  // its result, the grey copy it embosses and the kernel's pass, by the radius
    kind<CFilterTypeGaussianBlur>(),
    kind<CFilterTypeBlackWhite>(),
    kind<CFilterTypeImplode>(),
    kind<CFilterTypeNegate>(),
    kind<CFilterTypeNoise>(),
    kind<CFilterTypeOilPaint>(),
    kind<CFilterTypeRaise>(),
    kind<CFilterTypeSepia>(2),  // its result and the toned copy it modulates
    kind<CFilterTypeSolarize>(),
    kind<CFilterTypeShade>(),
    kind<CFilterTypeSpread>(),
    kind<CFilterTypeSwirl>(),
    kind<CFilterTypeWave>(),
};
}  // namespace

std::vector<std::unique_ptr<CFilterType>> Create_filter_types()
{
    std::vector<std::unique_ptr<CFilterType>> types;
    for (const SFilterKind& kind : kinds)
        types.push_back(kind.make());
    return types;
}

unsigned Filter_working_images(const std::string& key)
{
    for (const SFilterKind& kind : kinds)
        if (key == kind.key)
            return kind.working_images;
    return 1;
}
