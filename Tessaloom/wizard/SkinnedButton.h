// The wizard's skinned buttons take their images by name; the normal image sizes the button.
#pragma once

class CUIButton;

// Null names are left unset.
void Skin_button(CUIButton& button, const char* normal, const char* pressed, const char* hot,
                 const char* disabled = nullptr);
