// Advanced resize: a size in pixels that can also be entered as a print size at a resolution.
#pragma once

#include "Tessaloom/imagefilters/FilterSized.h"
#include "platform/ui/Controls.h"

class CFilterResizeAdvanced : public CFilterSized
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "resize_advanced";

    explicit CFilterResizeAdvanced(CFilterType* type);
    void Apply(Magick::Image& image) override;
    void Get_output_size(size_t& columns, size_t& rows) override;
    void Set_image(const Magick::Image& image) override;
    void Update_labels() override;

    void On_width_side_changed();
    void On_height_side_changed();
    void On_width_side_delta(NMHDR* header, LRESULT* result);
    void On_height_side_delta(NMHDR* header, LRESULT* result);
    void On_document_width();
    void On_document_height();
    void On_maintain_ratio();
    void On_uniform_dpi();

protected:
    int Get_default(const SFilterSetting& setting) const override;

    DECLARE_MESSAGE_MAP()

private:
    float ratio() const;
    void width_rule();
    void height_rule();
    // A print size typed in: the pixel size from it at the side's resolution.
    void document_edited(CEdit& edit, size_t size_row, size_t dpi_row);

    CSpinButtonCtrl m_width;
    CSpinButtonCtrl m_height;
    CSpinButtonCtrl m_dpi_x;
    CSpinButtonCtrl m_dpi_y;
    CEdit m_document_width;
    CEdit m_document_height;
    CButton m_maintain_ratio;
    CButton m_uniform_dpi;
    bool m_busy = false;
};

class CFilterTypeResizeAdvanced final : public CFilterTypeOf<CFilterResizeAdvanced>
{
};
