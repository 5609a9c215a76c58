// The language file loader: any file that holds a root is read and converted into the
// process's charset, and every text of every section can be asked for. (A file without a
// root ends the program with its message by design, so such inputs are not loaded.) Every
// text is also filled in as a message with each kind of values the program passes: a text
// that would not take them must never reach printf.
#include <set>
#include <string>

#include "Tessaloom/formats/LanguageFormat.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
// Filled in with these values, the text either takes them or gives the program's own text
// or itself unchanged.
template <class... TValues>
void format_every_way(const char* section, const char* key, const std::string& text, TValues... values)
{
    const std::string result = Format_language_text(section, key, text, values...);
    const char* built_in = Built_in_language_text(section, key);
    const std::string conversions = (std::string() + ... + language_format_detail::SConversion<TValues>::text);
    if (Printf_conversions(text.c_str()) != conversions && !(built_in && Printf_conversions(built_in) == conversions))
        fuzz::Check(result == text, "a text that takes other values is shown as it stands", text);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz::Write_file(fuzz::Text(data, size), ".xml");
    if (!CXmlParser().Parse_file(path.c_str()))
        return 0;
    libzorvel::CXmlNode root = CLanguageManager::Load_file(path.c_str());
    std::set<std::string> seen;  // a section's tag finds the first section of that tag
    for (const libzorvel::CXmlNode& section : root.Get_children())
    {
        if (!seen.insert(section.Get_tag_name()).second)
            continue;
        for (const auto& [key, text] : section.Get_all_attributes())
        {
            const char* found = CLanguageManager::Find_text(root, section.Get_tag_name(), key.c_str());
            fuzz::Check(found && text == found, "the lookup finds a section's text by its key", text);
            const char* tag = section.Get_tag_name();
            format_every_way(tag, key.c_str(), text, "/photos/a.jpg");
            format_every_way(tag, key.c_str(), text, "/photos/a.jpg", "/out/a_2.jpg");
            format_every_way(tag, key.c_str(), text, 3u, -1);
            format_every_way(tag, key.c_str(), text, 4);
            format_every_way(tag, key.c_str(), text, 61ll);
        }
    }
    return 0;
}
