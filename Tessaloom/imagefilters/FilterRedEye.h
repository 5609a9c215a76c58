// The red-eye filter: lowers the red of reddish pixels inside the circles marked on the
// preview, or in the whole photo when none is marked.
#pragma once

#include <list>

#include "Tessaloom/imagefilters/CtrlRedEyeRegion.h"

namespace Magick
{
class Image;
}

// The per-pixel rule over the photo. The regions are in the pixels of a reference image of
// reference_width × reference_height (the preview they were marked on) and are scaled to
// the photo's own size, so a circle marked on the preview covers the same part of the
// full-size photo. The threshold is clamped to 0..100.
void Reduce_red_eye(Magick::Image& image, int threshold, const std::list<SRedEyeRegion>& regions,
                    int reference_width, int reference_height);

#include "Tessaloom/imagefilters/Filter.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UISliderCtrl.h"
#include "libzorvelui/UIStatic.h"

class CFilterRedEye : public CFilter, public IRedEyeRegionCallback
{
public:
    static constexpr int group = 3;
    static constexpr const char* key = "red_eye";

    explicit CFilterRedEye(CFilterType* type);
    // The regions, kept in the preview's pixels, are scaled to the photo's own size.
    void Apply(Magick::Image& image) override;
    libzorvel::CXmlNode Save() override;
    void Load(libzorvel::CXmlNode element) override;
    void Reset(const Magick::Image& image) override;
    void Set_image(const Magick::Image& image) override;
    void Update_labels() override;
    void On_regions_changed() override;

    void On_clear();
    CCtrlRedEyeRegion& Get_region_control() { return m_regions; }

protected:
    void Copy_extra_to(CFilter& copy) const override;

    DECLARE_MESSAGE_MAP()

private:
    CUISliderCtrl m_threshold;
    CStatic m_value;
    CUIStatic m_minimum;
    CUIStatic m_maximum;
    CCtrlRedEyeRegion m_regions{this};
    CUIButton m_clear;
};

class CFilterTypeRedEye final : public CFilterTypeOf<CFilterRedEye>
{
};
