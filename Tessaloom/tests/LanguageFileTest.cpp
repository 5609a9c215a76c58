// The shipped language file: every text that the windows, filters and keywords look up is
// there, and every message that the program fills in takes exactly the values it passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tessaloom/formats/LanguageFormat.h"
#include "Tessaloom/formats/LanguageManager.h"

namespace
{
// One text that the program looks up: section, item (null for a text of the section
// itself) and key. The format is null for a text shown as it stands; otherwise the text
// is a printf format and the format column is the conversions it must hold, in order.
// "" is a message with no values: it is shown as it stands or passed through printf, and
// reads the same either way only when it holds no '%' at all.
struct SText
{
    // Must not be null: Lookup passes it on as the name of the root's child, and Name_of builds a
    // std::string from it, which a null pointer would make undefined.
    const char* section;
    // Null means that the key is an attribute of the section's own node. Both Lookup and Name_of
    // test it before use, so a null item adds neither a step down the tree nor a part to the
    // reported name.
    const char* item;
    // The name of an attribute, not of a child node, and like the section it must not be null,
    // because Name_of appends it without a test.
    const char* key;
    // The default lets a row with three columns leave the format out. Null and "" are different
    // cases: with null the text only has to be there and may hold a '%', with "" a '%' is a fault.
    // Both tests that read the table check the pointer before they look at the first character.
    const char* format = nullptr;
};

// Each row is checked on its own, so the order of rows has no effect, but the order inside a
// format column does: "%u%d" and "%d%u" are different demands. The trailing comments name the
// values in that same order. A row that takes values has a null item throughout, and this matters,
// because the built-in text is looked up by section and key alone. A text that the program starts
// to use needs a row here, or its absence from the language file goes unnoticed.
const SText expected_texts[] = {
    // The date and time keywords of output names and their settings dialogs.
    {"string_escaper", "time", "name"}, {"string_escaper", "time", "keyword"},
    {"string_escaper", "time", "title"}, {"string_escaper", "time", "text1"},
    {"string_escaper", "time", "radio_original_time"}, {"string_escaper", "time", "radio_current_time"},
    {"string_escaper", "time", "group_settings"}, {"string_escaper", "time", "button_ok"},
    {"string_escaper", "time", "button_cancel"},
    {"string_escaper", "date", "name"}, {"string_escaper", "date", "keyword"},
    {"string_escaper", "date", "title"}, {"string_escaper", "date", "text1"}, {"string_escaper", "date", "text2"},
    {"string_escaper", "date", "radio_original_date"}, {"string_escaper", "date", "radio_current_date"},
    {"string_escaper", "date", "group_settings"}, {"string_escaper", "date", "button_ok"},
    {"string_escaper", "date", "button_cancel"},

    // The filters: name and description in the chooser, then the panel's texts.
    {"filter", "comment", "name"}, {"filter", "comment", "description"},
    {"filter", "comment", "static_text"}, {"filter", "comment", "text_initial"},
    {"filter", "comment", "button_add_keyword"}, {"filter", "comment", "button_font"},
    {"filter", "comment", "static_placement"}, {"filter", "comment", "combobox_bottom"},
    {"filter", "comment", "combobox_middle"}, {"filter", "comment", "combobox_top"},
    {"filter", "comment", "combobox_user_defined"}, {"filter", "comment", "static_left"},
    {"filter", "comment", "static_top"}, {"filter", "comment", "static_transparency"},
    {"filter", "comment", "combobox_none"}, {"filter", "comment", "combobox_low"},
    {"filter", "comment", "combobox_medium"}, {"filter", "comment", "combobox_high"},
    {"filter", "comment", "combobox_very_high"}, {"filter", "comment", "combobox_align_left"},
    {"filter", "comment", "combobox_align_center"},

    {"filter", "date", "name"}, {"filter", "date", "description"},
    {"filter", "date", "static_show"}, {"filter", "date", "combobox_photos_date_time"},
    {"filter", "date", "combobox_photos_date"}, {"filter", "date", "combobox_current_date_time"},
    {"filter", "date", "combobox_current_date"}, {"filter", "date", "static_placement"},
    {"filter", "date", "combobox_bottom_right"}, {"filter", "date", "combobox_bottom_center"},
    {"filter", "date", "combobox_bottom_left"}, {"filter", "date", "combobox_top_right"},
    {"filter", "date", "combobox_top_center"}, {"filter", "date", "combobox_top_left"},
    {"filter", "date", "static_date_format"}, {"filter", "date", "static_time_format"},
    {"filter", "date", "button_font"}, {"filter", "date", "static_transparency"},
    {"filter", "date", "combobox_none"}, {"filter", "date", "combobox_low"},
    {"filter", "date", "combobox_medium"}, {"filter", "date", "combobox_high"},
    {"filter", "date", "combobox_very_high"},

    {"filter", "watermark_text", "name"}, {"filter", "watermark_text", "description"},
    {"filter", "watermark_text", "static_text"}, {"filter", "watermark_text", "text_initial"},
    {"filter", "watermark_text", "button_add_keyword"}, {"filter", "watermark_text", "static_placement"},
    {"filter", "watermark_text", "combobox_top_left"}, {"filter", "watermark_text", "combobox_top_center"},
    {"filter", "watermark_text", "combobox_top_right"}, {"filter", "watermark_text", "combobox_middle_left"},
    {"filter", "watermark_text", "combobox_middle_center"}, {"filter", "watermark_text", "combobox_middle_right"},
    {"filter", "watermark_text", "combobox_bottom_left"}, {"filter", "watermark_text", "combobox_bottom_center"},
    {"filter", "watermark_text", "combobox_bottom_right"}, {"filter", "watermark_text", "static_delta_x"},
    {"filter", "watermark_text", "static_delta_y"}, {"filter", "watermark_text", "button_font"},
    {"filter", "watermark_text", "static_rotation"}, {"filter", "watermark_text", "static_transparency"},

    {"filter", "watermark_image", "name"}, {"filter", "watermark_image", "description"},
    {"filter", "watermark_image", "static_image_path"}, {"filter", "watermark_image", "button_browse"},
    {"filter", "watermark_image", "static_placement"}, {"filter", "watermark_image", "combobox_top_left"},
    {"filter", "watermark_image", "combobox_top_center"}, {"filter", "watermark_image", "combobox_top_right"},
    {"filter", "watermark_image", "combobox_middle_left"}, {"filter", "watermark_image", "combobox_middle_center"},
    {"filter", "watermark_image", "combobox_middle_right"}, {"filter", "watermark_image", "combobox_bottom_left"},
    {"filter", "watermark_image", "combobox_bottom_center"}, {"filter", "watermark_image", "combobox_bottom_right"},
    {"filter", "watermark_image", "static_delta_x"}, {"filter", "watermark_image", "static_delta_y"},
    {"filter", "watermark_image", "static_scale"}, {"filter", "watermark_image", "static_rotation"},
    {"filter", "watermark_image", "static_transparency"},

    {"filter", "auto_contrast", "name"}, {"filter", "auto_contrast", "description"},
    {"filter", "auto_contrast", "text_no_settings"},
    {"filter", "brightness", "name"}, {"filter", "brightness", "description"},
    {"filter", "brightness", "static_lightness"}, {"filter", "brightness", "static_gamma"},
    {"filter", "contrast", "name"}, {"filter", "contrast", "description"},
    {"filter", "contrast", "static_lightness"}, {"filter", "contrast", "static_contrast"},
    {"filter", "color_balance", "name"}, {"filter", "color_balance", "description"},
    {"filter", "color_balance", "static_red"}, {"filter", "color_balance", "static_green"},
    {"filter", "color_balance", "static_blue"},
    {"filter", "equalize", "name"}, {"filter", "equalize", "description"},
    {"filter", "equalize", "text_no_settings"},
    {"filter", "hue_saturation", "name"}, {"filter", "hue_saturation", "description"},
    {"filter", "hue_saturation", "static_hue"}, {"filter", "hue_saturation", "static_saturation"},
    {"filter", "hue_saturation", "static_lightness"},
    {"filter", "levels", "name"}, {"filter", "levels", "description"},
    {"filter", "levels", "static_channel"}, {"filter", "levels", "combobox_rgb"},
    {"filter", "levels", "combobox_red"}, {"filter", "levels", "combobox_green"},
    {"filter", "levels", "combobox_blue"}, {"filter", "levels", "static_black_point"},
    {"filter", "levels", "static_middle"}, {"filter", "levels", "static_white_point"},
    {"filter", "reduce_noise", "name"}, {"filter", "reduce_noise", "description"},
    {"filter", "reduce_noise", "static_algorithm"}, {"filter", "reduce_noise", "combobox_enhance"},
    {"filter", "reduce_noise", "combobox_despeckle"},
    {"filter", "sharpen", "name"}, {"filter", "sharpen", "description"},
    {"filter", "sharpen", "static_amount"},
    {"filter", "red_eye", "name"}, {"filter", "red_eye", "description"},
    {"filter", "red_eye", "static_threshold"}, {"filter", "red_eye", "usage_description"},
    {"filter", "red_eye", "button_clear"},
    {"filter", "sharpen_advanced", "name"}, {"filter", "sharpen_advanced", "description"},
    {"filter", "sharpen_advanced", "static_amount"}, {"filter", "sharpen_advanced", "static_radius"},
    {"filter", "sharpen_advanced", "static_threshold"},

    {"filter", "auto_rotate", "name"}, {"filter", "auto_rotate", "description"},
    {"filter", "auto_rotate", "text_no_settings"},
    {"filter", "color_replace", "name"}, {"filter", "color_replace", "description"},
    {"filter", "color_replace", "static_original_color"}, {"filter", "color_replace", "static_new_color"},
    {"filter", "color_replace", "combobox_custom"}, {"filter", "color_replace", "combobox_transparency"},
    {"filter", "color_replace", "combobox_white"}, {"filter", "color_replace", "combobox_black"},
    {"filter", "color_replace", "static_tolerance"},
    {"filter", "crop", "name"}, {"filter", "crop", "description"},
    {"filter", "crop", "static_original_image_size"}, {"filter", "crop", "radio_values_in_pixels"},
    {"filter", "crop", "radio_values_in_percents"}, {"filter", "crop", "static_left"},
    {"filter", "crop", "static_top"}, {"filter", "crop", "static_width"}, {"filter", "crop", "static_height"},
    {"filter", "flip", "name"}, {"filter", "flip", "description"},
    {"filter", "flip", "check_vertically"}, {"filter", "flip", "check_horizontally"},
    {"filter", "resize", "name"}, {"filter", "resize", "description"},
    {"filter", "resize", "static_original_image_size"}, {"filter", "resize", "static_resize_by"},
    {"filter", "resize", "combo_width_height"}, {"filter", "resize", "combo_fixed_width"},
    {"filter", "resize", "combo_fixed_height"}, {"filter", "resize", "static_dimensions"},
    {"filter", "resize", "combo_in_pixels"}, {"filter", "resize", "combo_in_percents"},
    {"filter", "resize", "static_width"}, {"filter", "resize", "static_height"},
    {"filter", "resize", "check_maintain_aspect_ratio"},
    {"filter", "resize_advanced", "name"}, {"filter", "resize_advanced", "description"},
    {"filter", "resize_advanced", "static_image_size"}, {"filter", "resize_advanced", "static_document_size"},
    {"filter", "resize_advanced", "static_dpi_ppi"}, {"filter", "resize_advanced", "check_maintain_aspect_ratio"},
    {"filter", "resize_advanced", "check_use_uniform_dpi"},
    {"filter", "roll", "name"}, {"filter", "roll", "description"},
    {"filter", "roll", "static_original_image_size"}, {"filter", "roll", "radio_values_in_pixels"},
    {"filter", "roll", "radio_values_in_percents"}, {"filter", "roll", "static_columns"},
    {"filter", "roll", "static_rows"},
    {"filter", "rotate", "name"}, {"filter", "rotate", "description"},
    {"filter", "rotate", "button_rotate_left"}, {"filter", "rotate", "button_rotate_right"},
    {"filter", "rotate", "static_degrees"},
    {"filter", "thumbnail", "name"}, {"filter", "thumbnail", "description"},
    {"filter", "thumbnail", "static_thumbnail"}, {"filter", "thumbnail", "static_width"},
    {"filter", "thumbnail", "static_height"}, {"filter", "thumbnail", "static_resize_method"},
    {"filter", "thumbnail", "combo_resize"}, {"filter", "thumbnail", "combo_stretch"},

    {"filter", "blur", "name"}, {"filter", "blur", "description"}, {"filter", "blur", "static_value"},
    {"filter", "border", "name"}, {"filter", "border", "description"},
    {"filter", "border", "radio_dimensions_in_pixels"}, {"filter", "border", "radio_dimensions_in_percents"},
    {"filter", "border", "static_width"}, {"filter", "border", "static_height"},
    {"filter", "border", "check_scale"},
    {"filter", "charcoal", "name"}, {"filter", "charcoal", "description"},
    {"filter", "charcoal", "static_radius"}, {"filter", "charcoal", "static_sigma"},
    {"filter", "edge", "name"}, {"filter", "edge", "description"}, {"filter", "edge", "static_radius"},
    {"filter", "emboss", "name"}, {"filter", "emboss", "description"},
    {"filter", "emboss", "static_radius"}, {"filter", "emboss", "static_sigma"},
    {"filter", "gaussian_blur", "name"}, {"filter", "gaussian_blur", "description"},
    {"filter", "gaussian_blur", "static_width"}, {"filter", "gaussian_blur", "static_sigma"},
    {"filter", "black_white", "name"}, {"filter", "black_white", "description"},
    {"filter", "black_white", "text_no_settings"},
    {"filter", "implode", "name"}, {"filter", "implode", "description"}, {"filter", "implode", "static_value"},
    {"filter", "negate", "name"}, {"filter", "negate", "description"},
    {"filter", "negate", "text_no_settings"},
    {"filter", "noise", "name"}, {"filter", "noise", "description"},
    {"filter", "noise", "static_noise_type"}, {"filter", "noise", "combo_gaussian"},
    {"filter", "noise", "combo_multiplicative_gaussian"}, {"filter", "noise", "combo_impuse"},
    {"filter", "noise", "combo_laplacian"}, {"filter", "noise", "combo_poisson"},
    {"filter", "oil_paint", "name"}, {"filter", "oil_paint", "description"},
    {"filter", "oil_paint", "static_value"},
    {"filter", "raise", "name"}, {"filter", "raise", "description"},
    {"filter", "raise", "static_border"}, {"filter", "raise", "static_effect"},
    {"filter", "raise", "combo_lower"}, {"filter", "raise", "combo_raise"},
    {"filter", "sepia", "name"}, {"filter", "sepia", "description"},
    {"filter", "sepia", "static_tone"}, {"filter", "sepia", "static_saturation"},
    {"filter", "solarize", "name"}, {"filter", "solarize", "description"},
    {"filter", "solarize", "static_amount"},
    {"filter", "shade", "name"}, {"filter", "shade", "description"},
    {"filter", "shade", "static_azimuth"}, {"filter", "shade", "static_elevation"},
    {"filter", "shade", "check_grayscale"},
    {"filter", "spread", "name"}, {"filter", "spread", "description"}, {"filter", "spread", "static_amount"},
    {"filter", "swirl", "name"}, {"filter", "swirl", "description"}, {"filter", "swirl", "static_degrees"},
    {"filter", "wave", "name"}, {"filter", "wave", "description"},
    {"filter", "wave", "static_amplitude"}, {"filter", "wave", "static_length"},

    // The group names of the filter chooser.
    {"manager", nullptr, "annotate"}, {"manager", nullptr, "touch_up"},
    {"manager", nullptr, "transform"}, {"manager", nullptr, "effects"},

    // The main window, its menus, projects and the plug-in installation.
    {"main", nullptr, "title"}, {"main", nullptr, "menu_file"}, {"main", nullptr, "menu_help"},
    {"main", nullptr, "menu_file_new"}, {"main", nullptr, "menu_file_load"},
    {"main", nullptr, "menu_file_save"}, {"main", nullptr, "menu_file_save_as"},
    {"main", nullptr, "menu_file_exit"}, {"main", nullptr, "menu_help_check_for_new_version"},
    {"main", nullptr, "menu_help_download_plugin"}, {"main", nullptr, "file_project_description"},
    {"main", nullptr, "message_new_prompt", ""}, {"main", nullptr, "message_open_project", ""},
    {"main", nullptr, "message_open_project_error", ""}, {"main", nullptr, "message_open_project_not_a_file", ""},
    {"main", nullptr, "message_open_project_too_large", ""}, {"main", nullptr, "message_write_project_error", ""},
    {"main", nullptr, "plugin_download_failed", ""}, {"main", nullptr, "plugin_install_successful", ""},
    {"main", nullptr, "plugin_install_failed", ""},

    {"welcome", nullptr, "static_start"}, {"welcome", nullptr, "static_load_project"},

    {"navigator", nullptr, "button_add_photos"}, {"navigator", nullptr, "button_add_filters"},
    {"navigator", nullptr, "button_setup"}, {"navigator", nullptr, "button_process"},

    {"add_file", nullptr, "group_photos"}, {"add_file", nullptr, "list_name"},
    {"add_file", nullptr, "list_type"}, {"add_file", nullptr, "list_path"},
    {"add_file", nullptr, "button_add_photos"}, {"add_file", nullptr, "button_add_folder"},
    {"add_file", nullptr, "button_remove"}, {"add_file", nullptr, "button_remove_all"},
    {"add_file", nullptr, "check_show_preview"},
    {"add_file", nullptr, "message_install_plugin", "%s"},  // the file's name
    {"add_file", nullptr, "message_no_photos_selected", ""},
    {"add_file", nullptr, "message_remove_all_prompt", ""},

    {"add_filter", nullptr, "group_filters"}, {"add_filter", nullptr, "button_add_filter"},
    {"add_filter", nullptr, "button_edit"}, {"add_filter", nullptr, "button_remove"},
    {"add_filter", nullptr, "button_duplicate"}, {"add_filter", nullptr, "button_save_profile"},
    {"add_filter", nullptr, "button_load_profile"}, {"add_filter", nullptr, "group_preview"},
    {"add_filter", nullptr, "checkbox_show_preview"}, {"add_filter", nullptr, "tab_original"},
    {"add_filter", nullptr, "tab_modified"}, {"add_filter", nullptr, "list_filter"},
    {"add_filter", nullptr, "message_no_filter_selected", ""},
    {"add_filter", nullptr, "message_write_profile_error", ""},
    {"add_filter", nullptr, "message_load_profile_prompt", ""},
    {"add_filter", nullptr, "message_read_profile_error", ""},
    {"add_filter", nullptr, "message_read_profile_not_a_file", ""},
    {"add_filter", nullptr, "message_read_profile_too_large", ""},

    {"create_filter", nullptr, "title"}, {"create_filter", nullptr, "button_add"},
    {"create_filter", nullptr, "button_cancel"}, {"create_filter", nullptr, "list_names"},
    {"create_filter", nullptr, "list_description"}, {"create_filter", nullptr, "tree_all_filters"},
    {"create_filter", nullptr, "message_select_filter", ""},

    {"edit_filter", nullptr, "check_show_preview"}, {"edit_filter", nullptr, "static_original"},
    {"edit_filter", nullptr, "static_modified"}, {"edit_filter", nullptr, "group_settings"},
    {"edit_filter", nullptr, "button_reset"}, {"edit_filter", nullptr, "button_ok"},
    {"edit_filter", nullptr, "button_cancel"},

    {"setup", nullptr, "group_names"}, {"setup", nullptr, "text_name_sample"},
    {"setup", nullptr, "text_name_left"}, {"setup", nullptr, "text_name_middle"},
    {"setup", nullptr, "text_name_right"}, {"setup", nullptr, "text_name_preview"},
    {"setup", nullptr, "check_change_case"}, {"setup", nullptr, "check_lowercase_extension"},
    {"setup", nullptr, "group_settings"}, {"setup", nullptr, "check_open_output_folder"},
    {"setup", nullptr, "check_set_original_date"}, {"setup", nullptr, "check_delete_after_processing"},
    {"setup", nullptr, "group_folder"}, {"setup", nullptr, "check_use_source_folder"},
    {"setup", nullptr, "text_output_folder"}, {"setup", nullptr, "button_select_output_folder"},
    {"setup", nullptr, "group_format"}, {"setup", nullptr, "text_output_format"},

    // The run's log: the values in the order and of the types that the run passes.
    {"process", nullptr, "title"},
    {"process", nullptr, "message_image_filter_count", "%u%d"},  // photos, filters
    {"process", nullptr, "message_cpu_core_count", "%d"},
    {"process", nullptr, "message_thread_count", "%u"},
    {"process", nullptr, "message_count_waiting_for_memory", "%u%d%u"},  // photos done, photos, waiting
    {"process", nullptr, "message_open_file_error", "%s"},   // the photo's path
    {"process", nullptr, "message_damaged_source", "%s"},    // the photo's path
    {"process", nullptr, "message_damaged_source_kept", "%s"},  // the photo's path
    {"process", nullptr, "message_write_file_error", "%s"},  // the photo's path
    {"process", nullptr, "message_open_file_reason", "%s%s"},   // the photo's path, a reason
    {"process", nullptr, "message_write_file_reason", "%s%s"},  // the photo's path, a reason
    {"process", nullptr, "reason_not_found", ""}, {"process", nullptr, "reason_permission_denied", ""},
    {"process", nullptr, "reason_name_too_long", ""}, {"process", nullptr, "reason_empty", ""},
    {"process", nullptr, "reason_not_an_image", ""}, {"process", nullptr, "reason_cut_short", ""},
    {"process", nullptr, "reason_damaged", ""},
    {"process", nullptr, "reason_too_large", "%u%u%u"},  // columns, rows, megabytes
    {"process", nullptr, "reason_file_too_large", "%u"},  // megabytes
    {"process", nullptr, "reason_result_too_large", "%u%u%u"},  // columns, rows, megabytes
    {"process", nullptr, "reason_disk_full", ""}, {"process", nullptr, "reason_special_file", ""},
    {"process", nullptr, "reason_cache_exhausted", ""}, {"process", nullptr, "reason_other", ""},
    {"process", nullptr, "reason_no_working_folder", ""},
    {"process", nullptr, "reason_backslash", ""},
    {"process", nullptr, "message_filter_error", "%s"},      // the photo's path
    {"process", nullptr, "message_filter_reason", "%s%s"},   // the photo's path, a reason
    {"process", nullptr, "message_source_changed", "%s"},    // the photo's path
    {"process", nullptr, "message_kept_beside", "%s%s"},     // the name it left, where it is
    {"process", nullptr, "message_kept_replaced", "%s%s"},   // the name it left, where it is kept
    {"process", nullptr, "message_put_back", "%s"},          // its name
    {"process", nullptr, "message_source_put_back", "%s"},   // the photo's path
    {"process", nullptr, "message_source_kept", "%s%s"},     // the photo's path, where it is kept
    {"process", nullptr, "message_source_stays", "%s"},      // the photo's path
    {"process", nullptr, "message_temporary_stays", "%s"},   // the folder's path
    {"process", nullptr, "message_older_folder", "%s%s%s"},  // the folder's path, its files, the output folder
    {"process", nullptr, "message_older_source", "%s%s%s"},  // the copy's path, the photo's, the record's folder
    {"process", nullptr, "message_older_source_gone", "%s%s%s"},  // the photo's path, the copy's, the record's folder
    {"process", nullptr, "message_output_renamed", "%s%s"},  // the photo's path, the output's path
    {"process", nullptr, "message_output_keeps_original", "%s%s"},  // the photo's path, the output's path
    {"process", nullptr, "message_no_output_folder", ""},
    {"process", nullptr, "message_output_folder_backslash", "%s"},  // the folder's path
    {"process", nullptr, "message_cancel", "%u%d"},          // photos done, errors
    {"process", nullptr, "message_cancel_warnings", "%u%d%d"},  // photos done, errors, warnings
    {"process", nullptr, "message_complete", "%d"},          // errors
    {"process", nullptr, "message_complete_warnings", "%d%d"},  // errors, warnings
    {"process", nullptr, "message_time_elapsed", "%lld"},    // seconds, 64-bit

    {"download", nullptr, "title"}, {"download", nullptr, "button_cancel"},

    {"update", nullptr, "message_check_for_new_version", ""},
    {"update", nullptr, "message_no_new_version", ""},
    {"update", nullptr, "message_new_version", "%s"},  // the new version as text
    {"update", nullptr, "message_download_failed", ""},
    {"update", nullptr, "message_ask_for_install", ""},
    {"update", nullptr, "message_get_info_error", ""},
};

// Walks from the root to the section, then to the item if there is one, and reads the key there as
// an attribute. The result is null when a step of the path is not found, so callers must test it
// or hand it to something that accepts null. The node used for the walk is local, so callers count
// on the text staying valid after that node is gone.
const char* Lookup(const libzorvel::CXmlNode& root, const SText& text)
{
    // For {"filter", "crop", "static_left"} the node goes from the root to filter, then to crop,
    // where the attribute static_left is read. For {"main", nullptr, "title"} it stays at main and
    // title is read there.
    libzorvel::CXmlNode node = root.Get_child(text.section);
    // The section is tested first so that the search for an item starts only from a node that was
    // found. When the section is missing, the node stays empty and the return below turns it into
    // null.
    if (node && text.item)
        node = node.Get_child(text.item);
    // A missing section or item ends up as the same null, so the caller cannot tell which step
    // failed. The messages therefore give the whole path of the text.
    return node ? node.Get_attribute(text.key) : nullptr;
}

// Gives the row's path for failure messages, with the parts divided by slashes:
// "filter/crop/static_left" with an item, "main/title" without one.
std::string Name_of(const SText& text)
{
    // The parentheses around the conditional are needed because + binds tighter than ?:, and
    // without them the test would apply to the joined string. The item is wrapped in a std::string
    // because two char pointers cannot be added, which also makes both branches yield a
    // std::string.
    return std::string(text.section) + "/" + (text.item ? std::string(text.item) + "/" : "") + text.key;
}
}

// Checks the file against the table in one direction only: a text in the file that has no row in
// the table is not reported. The rows are read from the same manager instance that the other tests
// use, and nothing here changes it.
TEST(LanguageFile, EveryTextIsPresentAndEveryMessageTakesTheValuesItIsGiven)
{
    const libzorvel::CXmlNode root = CLanguageManager::Instance().Get_root();
    // Faults are gathered instead of failing at the first one, so a single run names each row that
    // needs work.
    std::vector<std::string> faults;
    for (const SText& text : expected_texts)
    {
        // The order of the branches matters. The first one takes null and empty values, so strchr
        // and Printf_conversions are reached only with real text. The second rejects any '%', even
        // "%%", because that would show two signs as it stands and one through printf. The third
        // wants the conversions to match the column exactly, in number, type and order: for
        // message_image_filter_count, a text with "%d" before "%u" is a fault although both are
        // there. A row with a null format passes once its text is not empty, and a row adds at
        // most one fault.
        const char* value = Lookup(root, text);
        if (!value || !*value)
            faults.push_back(Name_of(text) + " is missing or empty");
        else if (text.format && !*text.format && strchr(value, '%'))
            faults.push_back(Name_of(text) + " takes no values but holds '%': \"" + value + "\"");
        else if (text.format && *text.format && Printf_conversions(value) != text.format)
            faults.push_back(Name_of(text) + " must take " + text.format + ", holds \"" + value + "\"");
    }
    // Joins the faults into one text with a line for each, which stays empty when there are none.
    std::string report;
    for (const std::string& fault : faults)
        report += fault + "\n";
    // One expectation stands for the whole table. The report is printed only when it fails, so a
    // passing run stays quiet.
    EXPECT_TRUE(faults.empty()) << report;
}

// Stricter than the check of conversions: the whole text must be equal, character for character.
// Rewording a message that takes values in the language file therefore means rewording the
// built-in text as well, and the other way round. Texts without values are not compared and may be
// reworded in the file alone.
TEST(LanguageFile, EveryMessageFilledInHasTheProgramsOwnTextAsShipped)
{
    // A translation that would not take the values falls back on the program's own text: with
    // the shipped file, nothing reads differently from that text.
    const libzorvel::CXmlNode root = CLanguageManager::Instance().Get_root();
    // Uses the same table as the first test, so a new row with conversions is compared here too,
    // and needs a built-in text from the moment it is added.
    for (const SText& text : expected_texts)
    {
        // Skips both kinds of row without values, the null format and "". So message_thread_count
        // with "%u" is compared, while reason_empty with "" and the title of main are passed over.
        // The pointer has to be tested before its first character is read.
        if (!text.format || !*text.format)
            continue;
        // Only the section and the key are passed, not the item. That is enough as long as rows
        // with conversions have a null item; two such rows that differed only in their item would
        // both be given the same built-in text.
        const char* built_in = Built_in_language_text(text.section, text.key);
        // This has to come before the comparison, because EXPECT_STREQ takes two null pointers as
        // equal: a message missing from both places would otherwise pass. Being an ASSERT, it ends
        // the test at the first row without a built-in text, and the rows after it are not
        // compared in that run.
        ASSERT_NE(built_in, nullptr) << Name_of(text);
        // Compares the characters, not the pointers. A text missing from the file comes back from
        // Lookup as null, which differs from the built-in text and is reported as a failure
        // without being read. As an EXPECT it lets the loop go on to the remaining rows.
        EXPECT_STREQ(built_in, Lookup(root, text)) << Name_of(text);
    }
}

// Covers the two sources of such descriptions that it names: the children of file_type, and the
// single project description in main. With a text such as "A|B", the dialog would show only "A"
// and take "B" for the part that follows the description.
TEST(LanguageFile, DescriptionsInFileDialogFiltersHoldNoBar)
{
    // A '|' would end the entry early in the open and save dialogs' filter strings.
    const libzorvel::CXmlNode root = CLanguageManager::Instance().Get_root();
    // The types are reached through their parent and not through the table above, so a new type is
    // checked for a bar without a row of its own.
    const libzorvel::CXmlNode file_types = root.Get_child("file_type");
    // Without this node there is nothing to count or walk through, so the test stops here instead
    // of giving failures that only follow from the missing section.
    ASSERT_TRUE(file_types);
    // The exact number has to be changed along with the file whenever a type is added or removed.
    // It also keeps the loop below from passing for want of anything to check, as it would with an
    // empty section. Since it is an EXPECT, a wrong count still lets the descriptions be examined.
    EXPECT_EQ(file_types.Get_child_count(), 140u);
    for (const libzorvel::CXmlNode& type : file_types.Get_children())
    {
        const char* description = type.Get_attribute("description");
        // strchr must not be given null, so a type without a description ends the test here, named
        // by its tag. An empty description is let through, since it holds no bar.
        ASSERT_NE(description, nullptr) << type.Get_tag_name();
        // strchr returns null when there is no bar, which counts as false. A failure shows the tag
        // and the text, and the loop goes on with the next type.
        EXPECT_FALSE(strchr(description, '|')) << type.Get_tag_name() << ": " << description;
    }
    // This text also has a row in the table, but with a null format, so the first test asks only
    // that it is there and not empty. The bar is looked for here alone.
    const char* project = root.Get_child("main").Get_attribute("file_project_description");
    // Guards the strchr below in the same way as for the types, because this test may run by
    // itself, without the first one having found the text.
    ASSERT_NE(project, nullptr);
    EXPECT_FALSE(strchr(project, '|')) << project;
}

// Compares the keywords that can stand in an output name with one another, those fixed in the list
// below together with the two that the language file supplies. A translation that changes a date
// or time keyword can break the rule without any change to the code.
TEST(LanguageFile, DateAndTimeKeywordsAreNotMistakenForOtherKeywords)
{
    // The shortest keyword wins where several match, so a keyword that begins another one
    // would hide it in every output name.
    const libzorvel::CXmlNode keywords = CLanguageManager::Instance().Get_root().Get_child("string_escaper");
    // These six are written out here and not read from the file, so a fixed keyword that is added
    // or renamed elsewhere has to be changed here as well, or the test goes on checking the old
    // set.
    std::vector<std::string> all = {"[Filename]", "[Path]", "[Folder]", "[Ext]", "[Copyright]", "[Counter]"};
    // The two keywords from the file join the same list, so they are compared with each other as
    // well as with the fixed ones.
    for (const char* item : {"date", "time"})
    {
        const char* keyword = keywords.Get_child(item).Get_attribute("keyword");
        // A std::string made from null is undefined, so a missing keyword has to end the test
        // before the push_back below.
        ASSERT_NE(keyword, nullptr) << item;
        all.push_back(keyword);
    }
    // Both orders of a pair are needed, because beginning another keyword works in one direction
    // only: "[Pa" begins "[Path]", but not the reverse. With eight keywords this makes 8 * 7 = 56
    // comparisons.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
        {
            // A keyword always begins itself, so it must not be compared with itself. The
            // positions are compared and not the texts, so two entries with the same text are
            // still checked against each other and fail.
            if (i == j)
                continue;
            // Compares the start of all[j], cut to the length of all[i], with all[i]; the result
            // is 0 only when all[j] begins with it. With "[Pa" and "[Path]" the first three
            // characters are equal, so the check fails. The other way round, "[Pa" is shorter than
            // the six characters asked for, is compared as it is and differs. An empty keyword has
            // length 0, begins every other one and fails against each. Upper and lower case count
            // as different.
            EXPECT_NE(all[j].compare(0, all[i].size(), all[i]), 0) << all[i] << " begins " << all[j];
        }
}
