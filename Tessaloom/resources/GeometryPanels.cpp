/*
 * Describes the settings panels of the geometry filters as constant item tables and registers them
 * together. Each table passes through Filter_panel, which adds the shared place, size, style and
 * font and takes the item count from the array's type. The resulting templates sit in one array
 * that the registrar receives on the first call. Item order matters throughout: it sets the tab
 * order, pairs spins with edits and bounds the radio groups.
 */
#include "Tessaloom/resources/GeometryPanels.h"

#include "Tessaloom/resources/FilterPanels.h"

namespace
{
// For statics that code never looks up, here the "x" between two edits; several items of one panel
// may carry it.
constexpr WORD no_id = 0xFFFF;
constexpr DWORD visible = WS_CHILD | WS_VISIBLE;
constexpr DWORD caption = visible | SS_LEFT;
// ES_NUMBER refuses typed characters other than digits, so neither a minus sign nor a decimal
// separator can be typed.
constexpr DWORD edit = visible | WS_TABSTOP | WS_BORDER | ES_NUMBER;
// UDS_AUTOBUDDY attaches the spin to the control created just before it, so a spin item must
// directly follow its edit; an item put between them would become the buddy instead.
// UDS_ALIGNRIGHT then moves the spin to the edit's right end, which is why the items give it
// position 0, 0. UDS_NOTHOUSANDS writes 1024 as "1024", not "1,024", matching a field of digits.
constexpr DWORD spin = visible | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
// The height in a combo's item includes the dropped list: 80 units is not the height of the closed
// box.
constexpr DWORD combo = visible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD check = visible | WS_TABSTOP | BS_AUTOCHECKBOX;
// Checking one radio clears the others of its group. A group runs from a WS_GROUP control to the
// next one, so just the first radio of a set has that style and the edit after the set must have
// it too.
constexpr DWORD radio = visible | WS_TABSTOP | BS_AUTORADIOBUTTON;

// Texts come from the language file when the panel is made; the templates carry none but
// the range labels' own.
const SDialogItemTemplate resize_items[] = {
    {IDC_STATIC_ORIGINAL_SIZE, WC_STATIC, 12, 8, 90, 8, caption, nullptr},
    {IDC_STATIC_SIZE, WC_STATIC, 104, 8, 110, 8, caption, "1024 x 768"},
    {IDC_RESIZE_STATIC_RESIZE_BY, WC_STATIC, 12, 28, 90, 8, caption, nullptr},
    {IDC_RESIZE_COMBO_RESIZE_BY, WC_COMBOBOX, 104, 26, 110, 80, combo | WS_GROUP, nullptr},
    {IDC_RESIZE_STATIC_DIMENSIONS, WC_STATIC, 12, 48, 90, 8, caption, nullptr},
    {IDC_RESIZE_COMBO_DIMENSIONS, WC_COMBOBOX, 104, 46, 110, 80, combo | WS_GROUP, nullptr},
    {IDC_STATIC_WIDTH, WC_STATIC, 250, 28, 60, 8, caption, nullptr},
    {IDC_RESIZE_EDIT_WIDTH, WC_EDIT, 312, 26, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_RESIZE_SPIN_WIDTH, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_STATIC_HEIGHT, WC_STATIC, 250, 48, 60, 8, caption, nullptr},
    {IDC_RESIZE_EDIT_HEIGHT, WC_EDIT, 312, 46, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_RESIZE_SPIN_HEIGHT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_CHECK_MAINTAIN_RATIO, WC_BUTTON, 250, 68, 160, 10, check | WS_GROUP, nullptr},
};

// Three rows of a pair of edits around an "x". The document size edits leave out ES_NUMBER and
// have no spin, so they accept a decimal separator, while the pixel and DPI edits take whole
// numbers.
const SDialogItemTemplate resize_advanced_items[] = {
    {IDC_ADVANCED_STATIC_IMAGE_SIZE, WC_STATIC, 12, 8, 130, 8, caption, nullptr},
    {IDC_ADVANCED_EDIT_WIDTH, WC_EDIT, 150, 6, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ADVANCED_SPIN_WIDTH, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {no_id, WC_STATIC, 212, 8, 8, 8, caption, "x"},
    {IDC_ADVANCED_EDIT_HEIGHT, WC_EDIT, 224, 6, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ADVANCED_SPIN_HEIGHT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_ADVANCED_STATIC_DOCUMENT_SIZE, WC_STATIC, 12, 30, 130, 8, caption, nullptr},
    {IDC_ADVANCED_EDIT_DOCUMENT_WIDTH, WC_EDIT, 150, 28, 56, 14, visible | WS_TABSTOP | WS_BORDER | WS_GROUP, nullptr},
    {no_id, WC_STATIC, 212, 30, 8, 8, caption, "x"},
    {IDC_ADVANCED_EDIT_DOCUMENT_HEIGHT, WC_EDIT, 224, 28, 56, 14, visible | WS_TABSTOP | WS_BORDER | WS_GROUP, nullptr},
    {IDC_ADVANCED_STATIC_DPI, WC_STATIC, 12, 52, 130, 8, caption, nullptr},
    {IDC_ADVANCED_EDIT_DPI_X, WC_EDIT, 150, 50, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ADVANCED_SPIN_DPI_X, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {no_id, WC_STATIC, 212, 52, 8, 8, caption, "x"},
    {IDC_ADVANCED_EDIT_DPI_Y, WC_EDIT, 224, 50, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ADVANCED_SPIN_DPI_Y, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_CHECK_MAINTAIN_RATIO, WC_BUTTON, 12, 76, 200, 10, check | WS_GROUP, nullptr},
    {IDC_ADVANCED_CHECK_UNIFORM_DPI, WC_BUTTON, 12, 92, 200, 10, check | WS_GROUP, nullptr},
};

const SDialogItemTemplate thumbnail_items[] = {
    {IDC_THUMBNAIL_STATIC_THUMBNAIL, WC_STATIC, 12, 8, 200, 8, caption, nullptr},
    {IDC_STATIC_WIDTH, WC_STATIC, 24, 28, 60, 8, caption, nullptr},
    {IDC_THUMBNAIL_EDIT_WIDTH, WC_EDIT, 90, 26, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_THUMBNAIL_SPIN_WIDTH, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_STATIC_HEIGHT, WC_STATIC, 24, 48, 60, 8, caption, nullptr},
    {IDC_THUMBNAIL_EDIT_HEIGHT, WC_EDIT, 90, 46, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_THUMBNAIL_SPIN_HEIGHT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_THUMBNAIL_STATIC_METHOD, WC_STATIC, 24, 68, 60, 8, caption, nullptr},
    {IDC_THUMBNAIL_COMBO_METHOD, WC_COMBOBOX, 90, 66, 110, 60, combo | WS_GROUP, nullptr},
};

// The two radios form one group: Pixels opens it with WS_GROUP, Percents joins it, and the left
// edit's WS_GROUP closes it.
const SDialogItemTemplate crop_items[] = {
    {IDC_STATIC_ORIGINAL_SIZE, WC_STATIC, 12, 8, 90, 8, caption, nullptr},
    {IDC_STATIC_SIZE, WC_STATIC, 104, 8, 110, 8, caption, "1024 x 768"},
    {IDC_RADIO_PIXELS, WC_BUTTON, 12, 28, 90, 10, radio | WS_GROUP, nullptr},
    {IDC_RADIO_PERCENTS, WC_BUTTON, 12, 44, 90, 10, radio, nullptr},
    {IDC_CROP_STATIC_LEFT, WC_STATIC, 150, 28, 50, 8, caption, nullptr},
    {IDC_CROP_EDIT_LEFT, WC_EDIT, 204, 26, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_CROP_SPIN_LEFT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_CROP_STATIC_TOP, WC_STATIC, 150, 48, 50, 8, caption, nullptr},
    {IDC_CROP_EDIT_TOP, WC_EDIT, 204, 46, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_CROP_SPIN_TOP, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_STATIC_WIDTH, WC_STATIC, 290, 28, 50, 8, caption, nullptr},
    {IDC_CROP_EDIT_WIDTH, WC_EDIT, 344, 26, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_CROP_SPIN_WIDTH, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_STATIC_HEIGHT, WC_STATIC, 290, 48, 50, 8, caption, nullptr},
    {IDC_CROP_EDIT_HEIGHT, WC_EDIT, 344, 46, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_CROP_SPIN_HEIGHT, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
};

const SDialogItemTemplate roll_items[] = {
    {IDC_STATIC_ORIGINAL_SIZE, WC_STATIC, 12, 8, 90, 8, caption, nullptr},
    {IDC_STATIC_SIZE, WC_STATIC, 104, 8, 110, 8, caption, "1024 x 768"},
    {IDC_RADIO_PIXELS, WC_BUTTON, 12, 28, 90, 10, radio | WS_GROUP, nullptr},
    {IDC_RADIO_PERCENTS, WC_BUTTON, 12, 44, 90, 10, radio, nullptr},
    {IDC_ROLL_STATIC_COLUMNS, WC_STATIC, 150, 28, 80, 8, caption, nullptr},
    {IDC_ROLL_EDIT_COLUMNS, WC_EDIT, 234, 26, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ROLL_SPIN_COLUMNS, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
    {IDC_ROLL_STATIC_ROWS, WC_STATIC, 150, 48, 80, 8, caption, nullptr},
    {IDC_ROLL_EDIT_ROWS, WC_EDIT, 234, 46, 56, 14, edit | WS_GROUP, nullptr},
    {IDC_ROLL_SPIN_ROWS, UPDOWN_CLASS, 0, 0, 10, 14, spin, nullptr},
};

// The two buttons are owner-drawn, so they stay blank unless the parent answers WM_DRAWITEM. The
// labels "0" and "359" are plain text and do not limit the slider: a trackbar's range is set by
// message once it exists, and must be kept in step with them.
const SDialogItemTemplate rotate_items[] = {
    {IDC_ROTATE_BUTTON_LEFT, WC_BUTTON, 12, 8, 66, 20, visible | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW, nullptr},
    {IDC_ROTATE_BUTTON_RIGHT, WC_BUTTON, 88, 8, 66, 20, visible | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW, nullptr},
    {IDC_ROTATE_STATIC_DEGREES, WC_STATIC, 12, 42, 90, 8, caption, nullptr},
    {IDC_ROTATE_SLIDER, TRACKBAR_CLASS, 104, 38, 200, 16, visible | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, nullptr},
    {IDC_ROTATE_STATIC_VALUE, WC_STATIC, 312, 42, 30, 8, caption, "0"},
    {IDC_ROTATE_STATIC_MIN, WC_STATIC, 104, 56, 20, 8, caption, "0"},
    {IDC_ROTATE_STATIC_MAX, WC_STATIC, 286, 56, 20, 8, visible | SS_RIGHT, "359"},
};

const SDialogItemTemplate flip_items[] = {
    {IDC_FLIP_CHECK_VERTICALLY, WC_BUTTON, 12, 10, 200, 10, check | WS_GROUP, nullptr},
    {IDC_FLIP_CHECK_HORIZONTALLY, WC_BUTTON, 12, 28, 200, 10, check | WS_GROUP, nullptr},
};

// Centred by equal margins: 12 units on the left, and 12 + 461 = 473 leaves 12 of the panel's 485
// on the right.
const SDialogItemTemplate auto_rotate_items[] = {
    {IDC_STATIC_NO_SETTINGS, WC_STATIC, 12, 56, 461, 10, visible | SS_CENTER, nullptr},
};

// A new panel needs its entry here besides its item table; the registrar's count follows from the
// array's size.
const SDialogTemplate geometry_panels[] = {
    Filter_panel(IDD_FILTER_AUTO_ROTATE, auto_rotate_items),
    Filter_panel(IDD_FILTER_CROP, crop_items),
    Filter_panel(IDD_FILTER_FLIP, flip_items),
    Filter_panel(IDD_FILTER_RESIZE, resize_items),
    Filter_panel(IDD_FILTER_RESIZE_ADVANCED, resize_advanced_items),
    Filter_panel(IDD_FILTER_ROLL, roll_items),
    Filter_panel(IDD_FILTER_ROTATE, rotate_items),
    Filter_panel(IDD_FILTER_THUMBNAIL, thumbnail_items),
};
}  // namespace

void Register_geometry_panels()
{
    // A function-local static is constructed once, on the first call, so repeated calls cannot
    // register the templates twice.
    static const CResourceRegistrar registrar("", geometry_panels, sizeof geometry_panels / sizeof geometry_panels[0]);
}
