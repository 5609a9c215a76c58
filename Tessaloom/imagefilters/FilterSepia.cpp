/*
 * Tones the photo through the core library, then adjusts its saturation. The order matters,
 * because the second step works on the colours the first one produced.
 */
#include "Tessaloom/imagefilters/FilterSepia.h"

#include <Magick++/Image.h>

#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
// Positions of the rows in settings; the sliders table refers to them as well.
enum : size_t { tone, saturation };

const SFilterSetting settings[] = {
    {ESettingControl::slider, IDC_TONE_SLIDER, "tone", 0, 100, 50},
    {ESettingControl::slider, IDC_SATURATION_SLIDER, "saturation", 0, 100, 50},
};

const SSliderIds sliders[] = {
    {tone, IDC_TONE_VALUE, IDC_TONE_MIN, IDC_TONE_MAX},
    {saturation, IDC_SATURATION_VALUE, IDC_SATURATION_MIN, IDC_SATURATION_MAX},
};

const SFilterText texts[] = {
    {IDC_TONE_STATIC, "static_tone"},
    {IDC_SATURATION_STATIC, "static_saturation"},
};
}  // namespace

CFilterSepia::CFilterSepia(CFilterType* type) : CFilter(type, IDD_FILTER_SEPIA, Table(settings), Table(texts))
{
    Use_sliders(sliders, m_sliders);
    Create_panel();
}

void CFilterSepia::Apply(Magick::Image& image)
{
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    // The core call reports failures in its exception only; the image then stays as it was.
    MagickCore::Image* toned =
        MagickCore::SepiaToneImage(image.constImage(), Scale_8bit_to_quantum(Get_setting(tone) + 155), exception);
    // The result is judged by its pointer alone, so the exception can go first.
    MagickCore::DestroyExceptionInfo(exception);
    if (toned)
        image.replaceImage(toned);
    // 100 leaves brightness and hue unchanged; a saturation of 50 halves it and 0 leaves grey.
    image.modulate(100, Get_setting(saturation), 100);
}
