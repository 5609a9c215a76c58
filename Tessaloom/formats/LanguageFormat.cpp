/*
 * Reduces a printf format to the bare list of its conversions and uses that list to decide which
 * text may be filled in with a caller's values. Format_language_text in the header builds the same
 * kind of list from the value types; Choose_format compares it with the loaded text first and with
 * the built-in table second, and Print runs only on a format that matched. The two lists are
 * compared as plain strings, so Printf_conversions must spell a conversion exactly as SConversion
 * does. Nothing here keeps state between calls: the table is constant.
 */
#include "Tessaloom/formats/LanguageFormat.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// A width or precision of more digits is no layout: it only makes a line of megabytes.
constexpr int widest_field_digits = 3;

// The messages the program fills in, as the shipped language file holds them.
struct SBuiltInText
{
    const char* section;
    const char* key;
    const char* text;
};

// Searched from the top by section and key, so a second row with the same pair would never be
// reached. The conversions in a row have to stay in step with the values its caller passes: a row
// that differs from them is passed over, and the loaded text is then shown with its conversions
// unfilled.
const SBuiltInText built_in_texts[] = {
    {"add_file", "message_install_plugin", "%s needs the PDF plug-in. Download and install it now?"},
    {"process", "message_image_filter_count", "Photos: %u, filters: %d"},
    {"process", "message_cpu_core_count", "Processors: %d"},
    {"process", "message_thread_count", "Photos processed at once: %u"},
    {"process", "message_count_waiting_for_memory", "%u/%d, %u waiting for memory"},
    {"process", "message_open_file_error", "Could not open %s"},
    {"process", "message_damaged_source",
     "%s is damaged or incomplete: its result may show grey or missing parts"},
    {"process", "message_damaged_source_kept",
     "%s is damaged or incomplete: its result may show grey or missing parts, so the photo itself is kept"},
    {"process", "message_write_file_error", "Could not save the result for %s"},
    {"process", "message_open_file_reason", "Could not open %s: %s"},
    {"process", "message_write_file_reason", "Could not save the result for %s: %s"},
    {"process", "reason_too_large", "at %u x %u pixels it is too large to decode in the %u MB one photo may use"},
    {"process", "reason_file_too_large", "the file is larger than the %u MB one photo may use"},
    {"process", "reason_result_too_large",
     "its filters' result of %u x %u pixels does not fit in the %u MB one photo may use"},
    {"process", "message_filter_error", "A filter failed on %s"},
    {"process", "message_filter_reason", "A filter failed on %s: %s"},
    {"process", "message_source_changed",
     "%s changed while it was processed: the file now under that name is kept as it is"},
    {"process", "message_kept_beside", "The file moved aside from %s could not be put back and is kept as %s"},
    {"process", "message_kept_replaced",
     "%s was moved aside by a run that ended early, for its result to take that name, and cannot go back as "
     "the name is taken now: it is kept as %s, for you to keep, rename or delete"},
    {"process", "message_put_back",
     "%s is back in its place: a run that ended early had moved it aside for its result to take that name"},
    {"process", "message_source_put_back",
     "%s is back in its place: a run that ended early had moved it aside to delete it once its result was "
     "saved"},
    {"process", "message_source_kept",
     "%s was moved aside by a run that ended early, to be deleted once its result was saved, and cannot go "
     "back as the name is taken now: it is kept as %s, for you to keep, rename or delete"},
    {"process", "message_source_stays", "%s could not be deleted after its result was saved, and stays where it is"},
    {"process", "message_result_gone",
     "%s stays where it is: its result %s was replaced or removed by another program before the photo was to be "
     "deleted"},
    {"process", "message_replaced_stays",
     "The file that had the name %s, which its result took, could not be deleted and is kept as %s"},
    {"process", "message_temporary_stays", "Could not remove the temporary folder %s"},
    {"process", "message_older_folder",
     "%s holds what a run of an older version that ended early had set aside, kept as it was: %s. Each is a "
     "result that run saved into %s, or the file that had that name there before: put back what you need, then "
     "delete the folder"},
    {"process", "message_older_source",
     "%s is %s, moved aside by a run of an older version that ended early, to be deleted once its result was "
     "saved, as the record in %s says: give it back its name, or delete it"},
    {"process", "message_older_source_gone",
     "A run of an older version that ended early was to move %s aside as %s and delete it once its result was "
     "saved, as the record in %s says, and that folder is not found now (its disk taken out, or the folder "
     "moved or renamed): if the copy is there once it is back, give it back its name or delete it"},
    {"process", "message_older_aside",
     "%s is a photo that a run of an older version that ended early had moved aside as %s, to be deleted once its "
     "result was saved: give it back its name, or delete it"},
    {"process", "message_output_renamed",
     "The result for %s is saved as %s: another photo of this run has that name"},
    {"process", "message_output_keeps_original",
     "The result for %s is saved as %s, so that the original is kept"},
    {"process", "message_output_renamed_result",
     "The result for %s is saved as %s: the result of another photo of this run has that name"},
    {"process", "message_output_renamed_unsure",
     "The result for %s is saved as %s: %s could not be read to tell whether it is a photo or a result of this "
     "run, so it stays"},
    {"process", "message_done_by_another",
     "%s was processed by another run of Tessaloom at the same time, which saved its result as %s"},
    {"process", "message_waiting_for_folder",
     "Waiting for another run of Tessaloom, which is working in %s"},
    {"process", "message_folder_held",
     "Another run of Tessaloom is working in %s: what a run that ended early left there, if anything, is seen "
     "to by a run that finds the folder free"},
    {"process", "message_put_back_not_in_run",
     "%s is not among this run's photos: add it to the photos to process it"},
    {"process", "reason_not_found_about",
     "%s is not there"},
    {"process", "reason_permission_denied_about",
     "permission denied for %s"},
    {"process", "reason_name_too_long_about",
     "the name %s is too long for its disk"},
    {"process", "reason_disk_full_about",
     "the disk that holds %s is full"},
    {"process", "reason_held",
     "another run of Tessaloom is working in %s and did not let it go in time"},
    {"process", "reason_name_refused",
     "its disk does not take the name %s"},
    {"process", "reason_folder_at_name",
     "a folder has the name %s"},
    {"process", "reason_in_the_way",
     "another file took the name %s meanwhile"},
    {"process", "reason_changed",
     "%s changed while the result took its place"},
    {"process", "reason_aside_not_folder",
     "%s, where Tessaloom sets files aside while their names change, is no folder"},
    {"process", "reason_aside_foreign",
     "%s, where Tessaloom sets files aside while their names change, belongs to another user"},
    {"process", "reason_aside_shared",
     "%s, where Tessaloom sets files aside while their names change, is open to other users and holds files of theirs"},
    {"process", "reason_other_about",
     "an unexpected error occurred at %s"},
    {"process", "message_output_folder_backslash",
     "The output folder %s holds a backslash (\\) in its path, which Tessaloom cannot tell from a folder "
     "separator: choose a folder whose path holds none"},
    {"process", "message_cancel", "Cancelled. Photos done: %u, errors: %d"},
    {"process", "message_cancel_warnings", "Cancelled. Photos done: %u, errors: %d, warnings: %d"},
    {"process", "message_complete", "Done. Errors: %d"},
    {"process", "message_complete_warnings", "Done. Errors: %d, warnings: %d"},
    {"process", "message_time_elapsed", "Time taken: %lld seconds"},
    {"update", "message_new_version", "Version %s is available. Download it now?"},
};
}

// Follows printf's own order within a conversion: flags, width, precision, length, character.
// "%u/%d, %u waiting for memory" becomes "%u%d%u". A percent sign in prose counts as well: in "50%
// done" the space is read as a flag and the 'd' as the conversion, which gives "%d".
std::string Printf_conversions(const char* format)
{
    std::string result;
    for (const char* p = strchr(format, '%'); p; p = strchr(p, '%'))
    {
        ++p;
        if (*p == '%')
        {
            // Both signs are stepped over, so that the second one is not taken for the start of a
            // conversion: "%%d" adds nothing to the result.
            ++p;
            continue;
        }
        // strchr also finds the NUL that ends its set, so without the test of *p a text ending in
        // '%' would be read past its end. The two searches below need the same test.
        while (*p && strchr("-+ #0'", *p))
            ++p;
        // Shared by width and precision: once either is too long the conversion is refused,
        // whatever the other one is.
        bool too_wide = false;
        const auto skip_number = [&] {
            // A star makes printf take one more int from the values. No SConversion text holds a
            // star, so "%*d", which becomes "%*%d", matches no caller.
            if (*p == '*')
            {
                result += "%*";
                ++p;
            }
            // Counts digits, not the value: "%999d" passes and "%1000d" does not. Zeros in front
            // of a width are gone already, taken as flags, while those of a precision count.
            int digits = 0;
            // isdigit is defined only for EOF and unsigned char values; a byte of a non-ASCII
            // letter can be negative as a plain char.
            for (; isdigit(static_cast<unsigned char>(*p)); ++p)
                ++digits;
            too_wide = too_wide || digits > widest_field_digits;
        };
        skip_number();
        // A point with no digits after it is valid and means a precision of zero, so "%.f" still
        // comes out as "%f".
        if (*p == '.')
        {
            ++p;
            skip_number();
        }
        // Length letters are kept as they stand, since they tell printf how many bytes to take:
        // "%ld" does not match the "%lld" of a long long, even where both types have the same
        // size.
        std::string length;
        while (*p && strchr("hlLjzt", *p))
            length += *p++;
        // 'n' is left out because it makes printf write through a pointer. '$' is not in the set
        // either, so in "%1$s" the 1 is read as a width, the '$' gives "%?" and the 's' is plain
        // text.
        if (!too_wide && *p && strchr("diouxXeEfFgGaAcsp", *p))
        {
            // Only 'i' is folded into 'd', as printf treats the two alike. Others stay apart, so a
            // "%x" in a language file does not match an unsigned value, whose conversion is "%u".
            result += '%' + length + (*p == 'i' ? 'd' : *p);
            ++p;
        }
        else
        {
            result += "%?";
            // Steps over the refused character unless it is the end of the text, where the next
            // strchr finds nothing and the loop ends.
            if (*p)
                ++p;
        }
    }
    return result;
}

// Compares exactly, case included, and neither argument may be null. The text returned is a
// literal of the table, so it stays valid for the whole run.
const char* Built_in_language_text(const char* section, const char* key)
{
    for (const SBuiltInText& text : built_in_texts)
        if (strcmp(text.section, section) == 0 && strcmp(text.key, key) == 0)
            return text.text;
    return nullptr;
}

// The result may point into `loaded`, so it is good only while that string lives unchanged;
// Format_language_text uses it up within the same call. For an unsigned and an int, `conversions`
// is "%u%d": a loaded "Photos: %s" gives "%s", is passed over, and the built-in text is tried.
const char* language_format_detail::Choose_format(const char* section, const char* key, const std::string& loaded,
                                                  const std::string& conversions)
{
    if (Printf_conversions(loaded.c_str()) == conversions)
        return loaded.c_str();
    // The built-in text has to pass the same comparison, because the values come from the caller
    // and not from the table. On null the caller returns `loaded` without sending it through
    // printf.
    const char* built_in = Built_in_language_text(section, key);
    return built_in && Printf_conversions(built_in) == conversions ? built_in : nullptr;
}

// Formats twice, first to learn the length and then to write. Variadic values carry no types, so
// the format must already have been matched against them, as Choose_format does.
std::string language_format_detail::Print(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    va_list measure;
    va_copy(measure, values);  // a va_list may be walked once only
    // With no buffer and size 0 nothing is written; the result is the length without the closing
    // NUL, or negative on an error, which leaves the text empty.
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0)
    {
        text.resize(static_cast<size_t>(length));
        // The extra byte is the string's own terminator: for a length of 9, vsnprintf is given 10
        // bytes and puts its NUL at text[9], where the string already has one. Passing only size()
        // would cut off the last character.
        vsnprintf(text.data(), text.size() + 1, format, values);
    }
    va_end(values);
    return text;
}
