// A slider setting as most panels show it: the slider of a row of the kind's settings table, a
// plain label with its position and two skinned range labels whose texts come from the template.
#pragma once

#include <cstddef>

#include "libzorvelui/UISliderCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Controls.h"

struct SSliderIds
{
    size_t row;  // the slider's row in the settings table
    int value;
    int minimum;
    int maximum;
};

struct SSliderControls
{
    CUISliderCtrl slider;
    CStatic value;
    CUIStatic minimum;
    CUIStatic maximum;
};
