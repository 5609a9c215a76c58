// The keyword group as the output step keeps it: settings loaded from any element, then any
// name pattern expanded for any source path, reset and stepped as a run does.
#include "Tessaloom/fuzz/AppFuzzSupport.h"
#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/StringEscaperGroup.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start_ui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const std::string pattern = fuzz::Take_field(input);
    const std::string source = fuzz::Take_field(input);

    CStringEscaperGroup group;
    Add_naming_keywords(group);
    libzorvel::CXmlNode element;
    if (!input.empty())  // a length of 0 would mean "up to a NUL"
        element = CXmlParser().Parse_string(input.data(), static_cast<unsigned>(input.size()));
    if (element)
        group.Load(element);

    group.Reset_all();
    for (int photo = 0; photo < 3; ++photo)
    {
        group.Expand(pattern.c_str(), source.c_str());
        group.Step_all();
    }
    // What was loaded is saved back and loads again.
    libzorvel::CXmlNode saved = group.Save();
    CStringEscaperGroup again;
    again.Add_escaper(new CStringEscaperCounter);
    again.Load(saved);
    return 0;
}
