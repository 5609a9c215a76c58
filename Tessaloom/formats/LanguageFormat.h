// Messages of the language file that the program fills in with values. A language file is
// outside input: a text whose conversions differ from the values passed ("%s" for a number,
// "%n", one "%s" too many) would make printf read or write memory it does not own. So a text
// is filled in only when it takes exactly the values given, in their order; otherwise the
// program's own text for that key is used, and without one the text is shown as it stands.
#pragma once

#include <string>
#include <type_traits>

// The conversions of a printf format, each written as '%', its length modifier and its
// conversion character ("%s", "%lld"), one after another. "%%" prints a percent sign and is
// none; flags, width and precision are dropped ("%-8.3f" is "%f", "%i" is "%d"); a '*' takes
// a value of its own and shows as "%*"; anything printf would not take safely (a lone '%' at
// the end, "%n", a numbered "%1$s", a width or precision longer than any line) shows as "%?",
// so it can never match what a caller passes.
std::string Printf_conversions(const char* format);

namespace language_format_detail
{
// The conversion each type of value is passed to: only these types are ever passed, so a
// caller with another type (a size_t, a std::string) does not compile.
template <class T>
struct SConversion;
template <>
struct SConversion<int>
{
    static constexpr const char* text = "%d";
};
template <>
struct SConversion<unsigned>
{
    static constexpr const char* text = "%u";
};
template <>
struct SConversion<long long>
{
    static constexpr const char* text = "%lld";
};
template <>
struct SConversion<const char*>
{
    static constexpr const char* text = "%s";
};
template <>
struct SConversion<char*> : SConversion<const char*>
{
};

// The format to fill in: `loaded` when it takes exactly `conversions`, else the program's own
// text of section/key when that does; null when neither does.
const char* Choose_format(const char* section, const char* key, const std::string& loaded,
                          const std::string& conversions);

// printf into a string of the length it needs.
std::string Print(const char* format, ...);
}

// The text of section/key as loaded (`loaded`), filled in with the values when that is safe.
template <class... TValues>
std::string Format_language_text(const char* section, const char* key, const std::string& loaded,
                                 TValues... values)
{
    using namespace language_format_detail;
    const std::string conversions = (std::string() + ... + SConversion<std::decay_t<TValues>>::text);
    const char* format = Choose_format(section, key, loaded, conversions);
    return format ? Print(format, values...) : loaded;
}

// The program's own text of section/key, as the shipped language file holds it; null for a
// key that has none (texts that are not filled in need none: they are shown as they stand).
const char* Built_in_language_text(const char* section, const char* key);
