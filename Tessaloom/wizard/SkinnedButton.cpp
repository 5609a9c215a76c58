/*
 * Hands each image name to the button's matching setter; the normal one is passed on without a
 * null check.
 */
#include "Tessaloom/wizard/SkinnedButton.h"

#include "libzorvelui/UIButton.h"

void Skin_button(CUIButton& button, const char* normal, const char* pressed, const char* hot, const char* disabled)
{
    button.SetImageResource(normal, true);
    if (pressed)
        button.SetPressedDownResource(pressed);
    if (hot)
        button.Set_hot_item_image(hot);
    if (disabled)
        button.SetDisabledBackResource(disabled);
}
