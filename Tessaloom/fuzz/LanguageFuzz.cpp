// The language file loader: any file that holds a root is read and converted into the
// process's charset, and every text of every section can be asked for. (A file without a
// root ends the program with its message by design, so such inputs are not loaded.)
#include <set>
#include <string>

#include "Tessaloom/formats/LanguageManager.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"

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
            fuzz::Check(root.Get_child(section.Get_tag_name()).Get_attribute(key.c_str()) != nullptr,
                        "a section's text is found by its key");
    }
    return 0;
}
