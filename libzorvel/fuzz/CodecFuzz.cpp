// Base64, versions and the framework's strptime on any text: encoded bytes decode back to
// themselves, any text decodes without reading past it, and parsing never runs off a text.
#include <time.h>

#include <string>

#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/Utilities/TimeUtil.h"
#include "libzorvel/Utilities/Version.h"
#include "libzorvel/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const std::string format = fuzz::Take_field(input);

    if (!input.empty())
    {
        CDynamicBufferBase<char> encoded = CBase64::Encode(input.data(), static_cast<unsigned>(input.size()));
        std::string decoded = fuzz::Text(CBase64::Decode(encoded.Get_data(), encoded.Get_length()));
        fuzz::Check(decoded == input, "Base64 text decodes back to its bytes");
        CBase64::Decode(input.data(), static_cast<unsigned>(input.size()));
    }

    // The C-string parsers see the text up to its first NUL.
    const std::string text(input.substr(0, input.find('\0')));
    SVersion version(text.c_str());
    SVersion again(version.To_string().c_str());
    fuzz::Check(again.Int_version() == version.Int_version(), "a version reads back from its text");

    struct tm time = {};
    char* end = libzorvel::strptime(text.c_str(), format.c_str(), &time);
    fuzz::Check(!end || (end >= text.c_str() && end <= text.c_str() + text.size()), "strptime ends inside its text");
    CTimeUtil::DayStringToDayNumber(text.c_str());
    CTimeUtil::MonthStringToMonthNumber(text.c_str());
    return 0;
}
