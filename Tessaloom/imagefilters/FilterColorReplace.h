// Colour replace: every pixel that matches a colour, within a tolerance, takes another colour.
// Each colour is the button's own or one of three fixed ones (transparent, white, black).
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/FilterSliders.h"
#include "platform/ui/ColorButton.h"
#include "platform/ui/Controls.h"

class CFilterColorReplace : public CFilter
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "color_replace";

    explicit CFilterColorReplace(CFilterType* type);
    void Apply(Magick::Image& image) override;
    // The tolerance's label, and which controls apply to the chosen colour types.
    void Update_labels() override;
    void On_type_changed();

protected:
    DECLARE_MESSAGE_MAP()

private:
    SSliderControls m_sliders[1];
    CComboBox m_original_type;
    CMFCColorButton m_original_colour;
    CComboBox m_new_type;
    CMFCColorButton m_new_colour;
};

class CFilterTypeColorReplace final : public CFilterTypeOf<CFilterColorReplace>
{
};
