/*
 * Describes the annotation and red-eye panels as constant item tables, built from a few shared
 * window styles, and registers them on request. The order of items within a table matters: it is
 * the tab order, and it decides which edit field a spin control belongs to. The two watermark
 * panels take common items from two macros, so those controls keep the same ids and places in
 * both.
 */
#include "Tessaloom/resources/AnnotationPanels.h"

#include "Tessaloom/resources/FilterPanels.h"

namespace
{
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD caption = visible | SS_LEFT;
constexpr DWORD edit = visible | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | WS_GROUP;
// UDS_AUTOBUDDY attaches the spin control to the control created just before it, so it must
// directly follow its edit field. UDS_ALIGNRIGHT then moves it to that field's right edge, which
// is why the items can give its place as 0, 0. UDS_NOTHOUSANDS makes it write 1000 without a
// separator.
constexpr DWORD spin = visible | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
constexpr DWORD combo = visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | WS_GROUP;
// BS_PUSHBUTTON is 0, so the type is BS_OWNERDRAW and the parent has to paint these buttons on
// WM_DRAWITEM.
constexpr DWORD push = visible | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW;
// Without BS_OWNERDRAW, unlike push, so the style alone asks the parent for no painting.
constexpr DWORD colour = visible | WS_TABSTOP | BS_PUSHBUTTON;

// Texts come from the language file when the panel is made; the templates carry only the
// fixed ones.
const SDialogItemTemplate comment_items[] = {
    {IDC_STATIC_TEXT, WC_STATIC, 12, 6, 220, 8, caption, nullptr},
    {IDC_EDIT_TEXT, WC_EDIT, 12, 16, 220, 48, visible | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, nullptr},
    {IDC_COMMENT_BUTTON_KEYWORD, WC_BUTTON, 12, 70, 66, 16, push, nullptr},
    {IDC_COMMENT_BUTTON_FONT, WC_BUTTON, 84, 70, 66, 16, push, nullptr},
    {IDC_COMMENT_STATIC_COLOR, WC_STATIC, 160, 74, 28, 8, caption, "Color"},
    {IDC_COLOR_BUTTON, WC_BUTTON, 190, 70, 42, 16, colour, nullptr},
    {IDC_STATIC_PLACEMENT, WC_STATIC, 250, 6, 110, 8, caption, nullptr},
    {IDC_COMBO_PLACEMENT, WC_COMBOBOX, 250, 16, 110, 80, combo, nullptr},
    {IDC_COMMENT_COMBO_ALIGN, WC_COMBOBOX, 370, 16, 100, 60, combo, nullptr},
    {IDC_COMMENT_STATIC_LEFT, WC_STATIC, 250, 38, 56, 8, caption, nullptr},
    {IDC_COMMENT_EDIT_LEFT, WC_EDIT, 308, 36, 40, 14, edit | ES_NUMBER, nullptr},
    {IDC_COMMENT_SPIN_LEFT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_COMMENT_STATIC_TOP, WC_STATIC, 370, 38, 56, 8, caption, nullptr},
    {IDC_COMMENT_EDIT_TOP, WC_EDIT, 428, 36, 40, 14, edit | ES_NUMBER, nullptr},
    {IDC_COMMENT_SPIN_TOP, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_STATIC_TRANSPARENCY, WC_STATIC, 250, 60, 110, 8, caption, nullptr},
    {IDC_COMBO_TRANSPARENCY, WC_COMBOBOX, 250, 70, 110, 80, combo, nullptr},
};

// Transparency is chosen from a list here and in the comment panel, while the watermark panels use
// a number field under a different id.
const SDialogItemTemplate date_items[] = {
    {IDC_DATE_STATIC_SHOW, WC_STATIC, 12, 6, 170, 8, caption, nullptr},
    {IDC_DATE_COMBO_SHOW, WC_COMBOBOX, 12, 16, 170, 80, combo, nullptr},
    {IDC_STATIC_PLACEMENT, WC_STATIC, 12, 38, 170, 8, caption, nullptr},
    {IDC_COMBO_PLACEMENT, WC_COMBOBOX, 12, 48, 170, 90, combo, nullptr},
    {IDC_BUTTON_FONT, WC_BUTTON, 12, 74, 66, 16, push, nullptr},
    {IDC_COLOR_BUTTON, WC_BUTTON, 86, 74, 42, 16, colour, nullptr},
    {IDC_DATE_STATIC_DATE_FORMAT, WC_STATIC, 200, 6, 120, 8, caption, nullptr},
    {IDC_DATE_COMBO_DATE_FORMAT, WC_COMBOBOX, 200, 16, 120, 120, combo, nullptr},
    {IDC_DATE_STATIC_TIME_FORMAT, WC_STATIC, 200, 38, 120, 8, caption, nullptr},
    {IDC_DATE_COMBO_TIME_FORMAT, WC_COMBOBOX, 200, 48, 120, 60, combo, nullptr},
    {IDC_STATIC_TRANSPARENCY, WC_STATIC, 340, 6, 120, 8, caption, nullptr},
    {IDC_COMBO_TRANSPARENCY, WC_COMBOBOX, 340, 16, 120, 80, combo, nullptr},
};

// The placement, offsets, rotation and transparency of both watermarks, at the same places.
#define WATERMARK_PLACEMENT_ITEMS \
    {IDC_STATIC_PLACEMENT, WC_STATIC, 12, 38, 120, 8, caption, nullptr}, \
    {IDC_COMBO_PLACEMENT, WC_COMBOBOX, 12, 48, 120, 110, combo, nullptr}, \
    {IDC_STATIC_DELTA_X, WC_STATIC, 150, 38, 60, 8, caption, nullptr}, \
    {IDC_EDIT_DELTA_X, WC_EDIT, 150, 48, 54, 14, edit, nullptr}, \
    {IDC_SPIN_DELTA_X, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr}, \
    {IDC_STATIC_DELTA_Y, WC_STATIC, 220, 38, 60, 8, caption, nullptr}, \
    {IDC_EDIT_DELTA_Y, WC_EDIT, 220, 48, 54, 14, edit, nullptr}, \
    {IDC_SPIN_DELTA_Y, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
// A second macro, because each panel puts controls of its own between the placement items and
// these. It ends with a comma, so none follows where it is used. The rotation field lacks
// ES_NUMBER, which would accept digits only and keep out a minus sign; transparency starts at 0
// and can have it.
#define WATERMARK_TURN_ITEMS \
    {IDC_STATIC_ROTATION, WC_STATIC, 150, 70, 60, 8, caption, nullptr}, \
    {IDC_EDIT_ROTATION, WC_EDIT, 150, 80, 54, 14, edit, nullptr}, \
    {IDC_SPIN_ROTATION, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr}, \
    {IDC_STATIC_TRANSPARENCY, WC_STATIC, 220, 70, 70, 8, caption, nullptr}, \
    {IDC_EDIT_TRANSPARENCY, WC_EDIT, 220, 80, 54, 14, edit | ES_NUMBER, nullptr}, \
    {IDC_SPIN_TRANSPARENCY, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},

// The font and colour buttons take the space at y 76 below the placement list, left of the
// rotation field at x 150.
const SDialogItemTemplate watermark_text_items[] = {
    {IDC_STATIC_TEXT, WC_STATIC, 12, 6, 300, 8, caption, nullptr},
    {IDC_EDIT_TEXT, WC_EDIT, 12, 16, 300, 14, edit, nullptr},
    {IDC_WATERMARK_BUTTON_KEYWORD, WC_BUTTON, 320, 15, 66, 16, push, nullptr},
    WATERMARK_PLACEMENT_ITEMS
    {IDC_BUTTON_FONT, WC_BUTTON, 12, 76, 66, 16, push, nullptr},
    {IDC_COLOR_BUTTON, WC_BUTTON, 86, 76, 42, 16, colour, nullptr},
    WATERMARK_TURN_ITEMS
};

// Scale fills a third column at x 290, beside the two offsets, and comes before rotation in the
// tab order. ES_NUMBER limits typing to digits.
const SDialogItemTemplate watermark_image_items[] = {
    {IDC_WATERMARK_STATIC_IMAGE_PATH, WC_STATIC, 12, 6, 300, 8, caption, nullptr},
    {IDC_WATERMARK_EDIT_IMAGE_PATH, WC_EDIT, 12, 16, 300, 14, edit, nullptr},
    {IDC_WATERMARK_BUTTON_BROWSE, WC_BUTTON, 320, 15, 66, 16, push, nullptr},
    WATERMARK_PLACEMENT_ITEMS
    {IDC_WATERMARK_STATIC_SCALE, WC_STATIC, 290, 38, 60, 8, caption, nullptr},
    {IDC_WATERMARK_EDIT_SCALE, WC_EDIT, 290, 48, 54, 14, edit | ES_NUMBER, nullptr},
    {IDC_WATERMARK_SPIN_SCALE, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    WATERMARK_TURN_ITEMS
};

// The maximum label is right-aligned and ends at 234 + 20 = 254, which is also the slider's right
// edge, 74 + 180; move them together. The regions control is a static that its parent paints, and
// SS_NOTIFY makes it report clicks.
const SDialogItemTemplate red_eye_items[] = {
    {IDC_RED_EYE_STATIC_THRESHOLD, WC_STATIC, 12, 10, 60, 8, caption, nullptr},
    {IDC_RED_EYE_SLIDER_THRESHOLD, TRACKBAR_CLASS, 74, 6, 180, 16, visible | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, nullptr},
    {IDC_RED_EYE_STATIC_VALUE, WC_STATIC, 260, 10, 24, 8, caption, "50"},
    {IDC_RED_EYE_STATIC_MIN, WC_STATIC, 74, 24, 20, 8, caption, "0"},
    {IDC_RED_EYE_STATIC_MAX, WC_STATIC, 234, 24, 20, 8, visible | SS_RIGHT, "100"},
    {IDC_RED_EYE_STATIC_USAGE, WC_STATIC, 12, 40, 272, 40, caption, nullptr},
    {IDC_RED_EYE_BUTTON_CLEAR, WC_BUTTON, 12, 90, 66, 16, push, nullptr},
    {IDC_RED_EYE_REGIONS, WC_STATIC, 300, 4, 176, 124, visible | SS_OWNERDRAW | SS_NOTIFY | WS_BORDER, nullptr},
};

const SDialogTemplate annotation_panels[] = {
    Filter_panel(IDD_FILTER_COMMENT, comment_items),
    Filter_panel(IDD_FILTER_DATE, date_items),
    Filter_panel(IDD_FILTER_WATERMARK_TEXT, watermark_text_items),
    Filter_panel(IDD_FILTER_RED_EYE, red_eye_items),
    Filter_panel(IDD_FILTER_WATERMARK_IMAGE, watermark_image_items),
};
}  // namespace

void Register_annotation_panels()
{
    // Built on the first call only; the count follows the table's size.
    static const CResourceRegistrar registrar("", annotation_panels, sizeof annotation_panels / sizeof annotation_panels[0]);
}
