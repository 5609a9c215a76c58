// Resize: to a width and height in pixels or percent, by both or by one side. Percentages
// and kept proportions refer to each photo's own size; the panel's ratio rules work with the
// editor's preview photo.
#pragma once

#include "Tessaloom/imagefilters/FilterSized.h"
#include "platform/ui/Controls.h"

class CFilterResize : public CFilterSized
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "resize";

    explicit CFilterResize(CFilterType* type);
    void Apply(Magick::Image& image) override;
    bool Get_scale_geometry(size_t columns, size_t rows, Magick::Geometry& geometry) override;
    void Load(libzorvel::CXmlNode element) override;
    void Reset(const Magick::Image& image) override;
    void Set_image(const Magick::Image& image) override;
    void Update_labels() override;

    void On_dimensions_changed();
    void On_resize_by_changed();
    void On_width_changed();
    void On_height_changed();
    void On_width_delta(NMHDR* header, LRESULT* result);
    void On_height_delta(NMHDR* header, LRESULT* result);
    void On_maintain_ratio();

protected:
    int Get_default(const SFilterSetting& setting) const override;
    void Copy_extra_to(CFilter& copy) const override;

    DECLARE_MESSAGE_MAP()

private:
    float ratio() const;
    void ratio_from_width();
    void ratio_from_height();
    // Runs the step under the busy flag and then asks for a preview, unless already busy.
    template <class F>
    void guarded(F step);

    CComboBox m_resize_by;
    CComboBox m_dimensions;
    CSpinButtonCtrl m_width;
    CSpinButtonCtrl m_height;
    CButton m_maintain_ratio;
    bool m_busy = false;
    bool m_pixels = true;
};

class CFilterTypeResize final : public CFilterTypeOf<CFilterResize>
{
};
