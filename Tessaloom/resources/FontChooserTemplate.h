// The font chooser's own template of the font dialog, the named resource "IDD_FONT_CHOOSER":
// the face and size lists, a sample and OK/Cancel; the dialog's other controls are present
// but hidden.
#pragma once

constexpr const char* IDD_FONT_CHOOSER = "IDD_FONT_CHOOSER";
constexpr int IDC_FONT_CHOOSER_SAMPLE_GROUP = 2000;
constexpr int IDC_FONT_CHOOSER_SAMPLE = 2001;
constexpr int IDC_FONT_CHOOSER_MONOSPACED = 2002;

// Registers the template with the executable's module; later calls do nothing.
void Register_font_chooser_template();
