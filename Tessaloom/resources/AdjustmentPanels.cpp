/*
 * Holds the control layouts of the adjustment and effect panels as constant tables and registers
 * them as dialog templates. Each panel is an array of items that an entry of adjustment_panels
 * pairs with a template id; some panels share an array. Control ids repeat between panels, which
 * works because an id has to be unique only inside one dialog.
 */
#include "Tessaloom/resources/AdjustmentPanels.h"

#include "Tessaloom/resources/FilterPanels.h"

namespace
{
// Texts come from the language file when the panel is made; the templates carry none but
// the range labels' own.
const SDialogItemTemplate sharpen_items[] = {
    FILTER_PANEL_SLIDER(IDC_AMOUNT_STATIC, IDC_AMOUNT_SLIDER, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX, 12, "0", "100"),
};

// The first slider reuses the ids of the plain sharpen panel, so code that reads the amount by id
// works on either. The sliders are 36 units apart, and the threshold label ends at 10, not 100.
const SDialogItemTemplate sharpen_advanced_items[] = {
    FILTER_PANEL_SLIDER(IDC_AMOUNT_STATIC, IDC_AMOUNT_SLIDER, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_RADIUS_STATIC, IDC_RADIUS_SLIDER, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX, 48, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_THRESHOLD_STATIC, IDC_THRESHOLD_SLIDER, IDC_THRESHOLD_VALUE, IDC_THRESHOLD_MIN, IDC_THRESHOLD_MAX, 84,
                        "0", "10"),
};

// The oil paint and implode panels use the same IDC_VALUE_* ids for their single slider, and oil
// paint labels its range only up to 10.
const SDialogItemTemplate blur_items[] = {
    FILTER_PANEL_SLIDER(IDC_VALUE_STATIC, IDC_VALUE_SLIDER, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX, 12, "0", "100"),
};

const SDialogItemTemplate gaussian_blur_items[] = {
    FILTER_PANEL_SLIDER(IDC_WIDTH_STATIC, IDC_WIDTH_SLIDER, IDC_WIDTH_VALUE, IDC_WIDTH_MIN, IDC_WIDTH_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_SIGMA_STATIC, IDC_SIGMA_SLIDER, IDC_SIGMA_VALUE, IDC_SIGMA_MIN, IDC_SIGMA_MAX, 48, "0", "100"),
};

// A drop-down combo box's height includes its opened list, so 60 is not the height of the closed
// field.
const SDialogItemTemplate reduce_noise_items[] = {
    {IDC_ALGORITHM_STATIC, WC_STATIC, 12, 12, 90, 8, Panel_caption, nullptr},
    {IDC_LIST, WC_COMBOBOX, 104, 10, 140, 60, Panel_combo, nullptr},
};

const SDialogItemTemplate noise_items[] = {
    {IDC_NOISE_TYPE_STATIC, WC_STATIC, 12, 12, 90, 8, Panel_caption, nullptr},
    {IDC_LIST, WC_COMBOBOX, 104, 10, 140, 80, Panel_combo, nullptr},
};

// The channel row pushes the sliders down, and they stand 32 units apart instead of the 36 used in
// the other panels: 34, 66 and 98.
const SDialogItemTemplate levels_items[] = {
    {IDC_CHANNEL_STATIC, WC_STATIC, 12, 10, 90, 8, Panel_caption, nullptr},
    {IDC_LIST, WC_COMBOBOX, 104, 8, 140, 80, Panel_combo, nullptr},
    FILTER_PANEL_SLIDER(IDC_BLACK_STATIC, IDC_BLACK_SLIDER, IDC_BLACK_VALUE, IDC_BLACK_MIN, IDC_BLACK_MAX, 34, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_MIDDLE_STATIC, IDC_MIDDLE_SLIDER, IDC_MIDDLE_VALUE, IDC_MIDDLE_MIN, IDC_MIDDLE_MAX, 66, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_WHITE_STATIC, IDC_WHITE_SLIDER, IDC_WHITE_VALUE, IDC_WHITE_MIN, IDC_WHITE_MAX, 98, "0", "100"),
};

// The strings only set what the end labels show. A template cannot hold a trackbar's range, so
// that is set at run time and has to be kept in step with them.
const SDialogItemTemplate brightness_items[] = {
    FILTER_PANEL_SLIDER(IDC_LIGHTNESS_STATIC, IDC_LIGHTNESS_SLIDER, IDC_LIGHTNESS_VALUE, IDC_LIGHTNESS_MIN, IDC_LIGHTNESS_MAX, 12, "-100", "100"),
    FILTER_PANEL_SLIDER(IDC_GAMMA_STATIC, IDC_GAMMA_SLIDER, IDC_GAMMA_VALUE, IDC_GAMMA_MIN, IDC_GAMMA_MAX, 48, "-100", "100"),
};

// The lightness caption and slider share their ids with the brightness panel, but the value,
// minimum and maximum labels do not: reach them through IDC_CONTRAST_LIGHTNESS_*.
const SDialogItemTemplate contrast_items[] = {
    FILTER_PANEL_SLIDER(IDC_LIGHTNESS_STATIC, IDC_LIGHTNESS_SLIDER, IDC_CONTRAST_LIGHTNESS_VALUE, IDC_CONTRAST_LIGHTNESS_MIN, IDC_CONTRAST_LIGHTNESS_MAX, 12, "-50", "50"),
    FILTER_PANEL_SLIDER(IDC_CONTRAST_STATIC, IDC_CONTRAST_SLIDER, IDC_CONTRAST_VALUE, IDC_CONTRAST_MIN, IDC_CONTRAST_MAX, 48, "-50", "50"),
};

// Saturation is labelled from -100 here but from 0 in the sepia panel, although both use the same
// ids.
const SDialogItemTemplate hue_saturation_items[] = {
    FILTER_PANEL_SLIDER(IDC_HUE_STATIC, IDC_HUE_SLIDER, IDC_HUE_VALUE, IDC_HUE_MIN, IDC_HUE_MAX, 12, "-100", "100"),
    FILTER_PANEL_SLIDER(IDC_SATURATION_STATIC, IDC_SATURATION_SLIDER, IDC_SATURATION_VALUE, IDC_SATURATION_MIN, IDC_SATURATION_MAX, 48, "-100", "100"),
    FILTER_PANEL_SLIDER(IDC_LIGHTNESS_STATIC, IDC_LIGHTNESS_SLIDER, IDC_LIGHTNESS_VALUE, IDC_LIGHTNESS_MIN, IDC_LIGHTNESS_MAX, 84, "-100", "100"),
};

// The end labels, -10 and 90, are not centred on zero as those of the brightness and hue panels
// are.
const SDialogItemTemplate color_balance_items[] = {
    FILTER_PANEL_SLIDER(IDC_RED_STATIC, IDC_RED_SLIDER, IDC_RED_VALUE, IDC_RED_MIN, IDC_RED_MAX, 12, "-10", "90"),
    FILTER_PANEL_SLIDER(IDC_GREEN_STATIC, IDC_GREEN_SLIDER, IDC_GREEN_VALUE, IDC_GREEN_MIN, IDC_GREEN_MAX, 48, "-10", "90"),
    FILTER_PANEL_SLIDER(IDC_BLUE_STATIC, IDC_BLUE_SLIDER, IDC_BLUE_VALUE, IDC_BLUE_MIN, IDC_BLUE_MAX, 84, "-10", "90"),
};

const SDialogItemTemplate sepia_items[] = {
    FILTER_PANEL_SLIDER(IDC_TONE_STATIC, IDC_TONE_SLIDER, IDC_TONE_VALUE, IDC_TONE_MIN, IDC_TONE_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_SATURATION_STATIC, IDC_SATURATION_SLIDER, IDC_SATURATION_VALUE, IDC_SATURATION_MIN, IDC_SATURATION_MAX, 48, "0", "100"),
};

const SDialogItemTemplate solarize_items[] = {
    FILTER_PANEL_SLIDER(IDC_AMOUNT_STATIC, IDC_AMOUNT_SLIDER, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX, 12, "0", "100"),
};

// Two rows of the same shape, the second 24 units lower. Their lists and colour buttons need
// separate ids because both rows stand in one dialog.
const SDialogItemTemplate color_replace_items[] = {
    {IDC_ORIGINAL_COLOR_STATIC, WC_STATIC, 12, 10, 90, 8, Panel_caption, nullptr},
    {IDC_ORIGINAL_COLOR_LIST, WC_COMBOBOX, 104, 8, 110, 80, Panel_combo, nullptr},
    {IDC_ORIGINAL_COLOR_BUTTON, WC_BUTTON, 224, 6, 42, 16, Panel_colour, nullptr},
    {IDC_NEW_COLOR_STATIC, WC_STATIC, 12, 34, 90, 8, Panel_caption, nullptr},
    {IDC_NEW_COLOR_LIST, WC_COMBOBOX, 104, 32, 110, 80, Panel_combo, nullptr},
    {IDC_NEW_COLOR_BUTTON, WC_BUTTON, 224, 30, 42, 16, Panel_colour, nullptr},
    FILTER_PANEL_SLIDER(IDC_TOLERANCE_STATIC, IDC_TOLERANCE_SLIDER, IDC_TOLERANCE_VALUE, IDC_TOLERANCE_MIN, IDC_TOLERANCE_MAX, 62, "0", "100"),
};

// WS_GROUP on the first radio button opens a group that the second one joins, so the arrow keys
// move between the two. Each spin control comes directly after its edit field; keep these pairs
// together when adding items.
const SDialogItemTemplate border_items[] = {
    {IDC_BORDER_RADIO_PIXELS, WC_BUTTON, 12, 10, 120, 10, Panel_radio | WS_GROUP, nullptr},
    {IDC_BORDER_RADIO_PERCENTS, WC_BUTTON, 12, 26, 120, 10, Panel_radio, nullptr},
    {IDC_BORDER_WIDTH_STATIC, WC_STATIC, 150, 10, 50, 8, Panel_caption, nullptr},
    {IDC_BORDER_EDIT_WIDTH, WC_EDIT, 204, 8, 56, 14, Panel_number, nullptr},
    {IDC_BORDER_SPIN_WIDTH, UPDOWN_CLASS, 0, 0, 10, 14, Panel_spin, nullptr},
    {IDC_BORDER_HEIGHT_STATIC, WC_STATIC, 150, 30, 50, 8, Panel_caption, nullptr},
    {IDC_BORDER_EDIT_HEIGHT, WC_EDIT, 204, 28, 56, 14, Panel_number, nullptr},
    {IDC_BORDER_SPIN_HEIGHT, UPDOWN_CLASS, 0, 0, 10, 14, Panel_spin, nullptr},
    {IDC_BORDER_COLOR_BUTTON, WC_BUTTON, 290, 8, 42, 16, Panel_colour, nullptr},
    {IDC_CHECK, WC_BUTTON, 12, 54, 200, 10, Panel_check, nullptr},
};

// Shared by the auto contrast, equalize, black and white and negate panels; a change shows in all
// four.
const SDialogItemTemplate no_settings_items[] = {
    FILTER_PANEL_NO_SETTINGS,
};

const SDialogItemTemplate wave_items[] = {
    FILTER_PANEL_SLIDER(IDC_AMPLITUDE_STATIC, IDC_AMPLITUDE_SLIDER, IDC_AMPLITUDE_VALUE, IDC_AMPLITUDE_MIN, IDC_AMPLITUDE_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_LENGTH_STATIC, IDC_LENGTH_SLIDER, IDC_LENGTH_VALUE, IDC_LENGTH_MIN, IDC_LENGTH_MAX, 48, "0", "100"),
};

const SDialogItemTemplate swirl_items[] = {
    FILTER_PANEL_SLIDER(IDC_DEGREES_STATIC, IDC_DEGREES_SLIDER, IDC_DEGREES_VALUE, IDC_DEGREES_MIN, IDC_DEGREES_MAX, 12, "0", "360"),
};

const SDialogItemTemplate spread_items[] = {
    FILTER_PANEL_SLIDER(IDC_AMOUNT_STATIC, IDC_AMOUNT_SLIDER, IDC_AMOUNT_VALUE, IDC_AMOUNT_MIN, IDC_AMOUNT_MAX, 12, "0", "100"),
};

// The check box takes the row at 84 that a third slider would have. The border panel uses
// IDC_CHECK too, so what the id means depends on the panel.
const SDialogItemTemplate shade_items[] = {
    FILTER_PANEL_SLIDER(IDC_AZIMUTH_STATIC, IDC_AZIMUTH_SLIDER, IDC_AZIMUTH_VALUE, IDC_AZIMUTH_MIN, IDC_AZIMUTH_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_ELEVATION_STATIC, IDC_ELEVATION_SLIDER, IDC_ELEVATION_VALUE, IDC_ELEVATION_MIN, IDC_ELEVATION_MAX, 48, "0", "100"),
    {IDC_CHECK, WC_BUTTON, 12, 84, 200, 10, Panel_check, nullptr},
};

const SDialogItemTemplate raise_items[] = {
    FILTER_PANEL_SLIDER(IDC_BORDER_STATIC, IDC_BORDER_SLIDER, IDC_BORDER_VALUE, IDC_BORDER_MIN, IDC_BORDER_MAX, 12, "0", "100"),
    {IDC_EFFECT_STATIC, WC_STATIC, 12, 50, 90, 8, Panel_caption, nullptr},
    {IDC_LIST, WC_COMBOBOX, 104, 48, 140, 60, Panel_combo, nullptr},
};

const SDialogItemTemplate oil_paint_items[] = {
    FILTER_PANEL_SLIDER(IDC_VALUE_STATIC, IDC_VALUE_SLIDER, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX, 12, "0", "10"),
};

const SDialogItemTemplate implode_items[] = {
    FILTER_PANEL_SLIDER(IDC_VALUE_STATIC, IDC_VALUE_SLIDER, IDC_VALUE_VALUE, IDC_VALUE_MIN, IDC_VALUE_MAX, 12, "0", "100"),
};

// Used for both the charcoal and the emboss panel, so a control added for one appears in the
// other.
const SDialogItemTemplate emboss_items[] = {
    FILTER_PANEL_SLIDER(IDC_RADIUS_STATIC, IDC_RADIUS_SLIDER, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX, 12, "0", "100"),
    FILTER_PANEL_SLIDER(IDC_SIGMA_STATIC, IDC_SIGMA_SLIDER, IDC_SIGMA_VALUE, IDC_SIGMA_MIN, IDC_SIGMA_MAX, 48, "0", "100"),
};

// Reuses the radius ids of the emboss panel, but the labels start at 1, not 0.
const SDialogItemTemplate edge_items[] = {
    FILTER_PANEL_SLIDER(IDC_RADIUS_STATIC, IDC_RADIUS_SLIDER, IDC_RADIUS_VALUE, IDC_RADIUS_MIN, IDC_RADIUS_MAX, 12, "1", "5"),
};
// Filter_panel takes the array itself, without a count, so a new item needs no change here. A new
// panel does: it is registered only if it is listed. The 29 entries use 25 arrays, as
// no_settings_items serves four and emboss_items two.
const SDialogTemplate adjustment_panels[] = {
    Filter_panel(IDD_FILTER_AUTO_CONTRAST, no_settings_items),
    Filter_panel(IDD_FILTER_BRIGHTNESS, brightness_items),
    Filter_panel(IDD_FILTER_CONTRAST, contrast_items),
    Filter_panel(IDD_FILTER_COLOR_BALANCE, color_balance_items),
    Filter_panel(IDD_FILTER_EQUALIZE, no_settings_items),
    Filter_panel(IDD_FILTER_HUE_SATURATION, hue_saturation_items),
    Filter_panel(IDD_FILTER_LEVELS, levels_items),
    Filter_panel(IDD_FILTER_REDUCE_NOISE, reduce_noise_items),
    Filter_panel(IDD_FILTER_SHARPEN, sharpen_items),
    Filter_panel(IDD_FILTER_SHARPEN_ADVANCED, sharpen_advanced_items),
    Filter_panel(IDD_FILTER_COLOR_REPLACE, color_replace_items),
    Filter_panel(IDD_FILTER_BLUR, blur_items),
    Filter_panel(IDD_FILTER_BORDER, border_items),
    Filter_panel(IDD_FILTER_CHARCOAL, emboss_items),
    Filter_panel(IDD_FILTER_EDGE, edge_items),
    Filter_panel(IDD_FILTER_EMBOSS, emboss_items),
    Filter_panel(IDD_FILTER_GAUSSIAN_BLUR, gaussian_blur_items),
    Filter_panel(IDD_FILTER_BLACK_WHITE, no_settings_items),
    Filter_panel(IDD_FILTER_IMPLODE, implode_items),
    Filter_panel(IDD_FILTER_NEGATE, no_settings_items),
    Filter_panel(IDD_FILTER_NOISE, noise_items),
    Filter_panel(IDD_FILTER_OIL_PAINT, oil_paint_items),
    Filter_panel(IDD_FILTER_RAISE, raise_items),
    Filter_panel(IDD_FILTER_SEPIA, sepia_items),
    Filter_panel(IDD_FILTER_SOLARIZE, solarize_items),
    Filter_panel(IDD_FILTER_SHADE, shade_items),
    Filter_panel(IDD_FILTER_SPREAD, spread_items),
    Filter_panel(IDD_FILTER_SWIRL, swirl_items),
    Filter_panel(IDD_FILTER_WAVE, wave_items),
};
}  // namespace

void Register_adjustment_panels()
{
    // A function-local static is built once, on the first call, even if several threads arrive
    // together. It lives until the program ends, as do the tables it is given. The count follows
    // the table's size.
    static const CResourceRegistrar registrar("", adjustment_panels, sizeof adjustment_panels / sizeof adjustment_panels[0]);
}
