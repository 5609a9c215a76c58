// The record an older version left in a temporary folder, which a clean-up reads back from a
// folder anyone may have written, only to tell the user what it says: any text is read or
// refused, and what is read names only plain names, none of them leading elsewhere.
#include "Tessaloom/formats/crashsafe/ParkedRecord.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
bool plain(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name != "." && name != "..";
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = fuzz::Text(data, size);
    SParkedRecord record;
    if (!Parse_parked_record(input, record))
        return 0;
    fuzz::Check(!record.files.empty(), "a record read names no file", input);
    for (const std::string& file : record.files)
        fuzz::Check(plain(file), "a record read names a file that is no plain name", input);
    if (record.source)
        fuzz::Check(plain(record.source->name) && plain(record.source->aside) &&
                        record.source->folder.find('\0') == std::string::npos &&
                        record.source->full_folder.find('\0') == std::string::npos,
                    "a record read names a photo that is no plain name", input);
    return 0;
}
