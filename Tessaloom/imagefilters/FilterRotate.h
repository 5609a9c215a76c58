// Rotate: turns photos by the slider's angle; two buttons step it by a quarter turn.
#pragma once

#include "Tessaloom/imagefilters/Filter.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UISliderCtrl.h"
#include "libzorvelui/UIStatic.h"

class CFilterRotate : public CFilter
{
public:
    static constexpr int group = 2;
    static constexpr const char* key = "rotate";

    explicit CFilterRotate(CFilterType* type);
    void Apply(Magick::Image& image) override;
    // On entry the arguments hold the photo's size, on return the turned size. It must agree with
    // what Apply produces, so change the two together.
    void Get_output_size(size_t& columns, size_t& rows) override;
    void Update_labels() override;

    void On_rotate_left();
    void On_rotate_right();
    // code is the low word of WM_HSCROLL's wParam; codes other than TB_ENDTRACK are ignored.
    void On_scroll(UINT code);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CUIButton m_rotate_left;
    CUIButton m_rotate_right;
    CUISliderCtrl m_degrees;
    CStatic m_value;
    CUIStatic m_minimum;
    CUIStatic m_maximum;
};

class CFilterTypeRotate final : public CFilterTypeOf<CFilterRotate>
{
};
