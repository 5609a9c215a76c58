// The record of parked files that a crash clean-up reads back from a folder anyone may have
// written: any text is read as a record, under a key, or refused; a record read is written
// again and reads back the same, and one that names a source names it only under its folder's
// own aside.
#include "Tessaloom/formats/ParkedRecord.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
const std::string folder = ".tessaloom-4321-7";

FRecordKey fuzz_key()
{
    FRecordKey key{};
    for (size_t n = 0; n < key.size(); ++n)
        key[n] = static_cast<unsigned char>(n * 7 + 1);
    return key;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = fuzz::Text(data, size);
    const FRecordKey key = fuzz_key();
    SParkedRecord record;
    if (Read_parked_record(input, folder, key, record) == ERecordRead::read)
        fuzz::Check(!record.source || record.source->aside == Source_aside_name(folder),
                    "a record read names an aside of another name", input);
    // The body alone, as though its check held: written again and checked, it reads back the same.
    if (Parse_parked_record(input, record))
    {
        const std::string written = Write_parked_record(record, folder, key);
        SParkedRecord again;
        const bool own_aside = !record.source || record.source->aside == Source_aside_name(folder);
        fuzz::Check((Read_parked_record(written, folder, key, again) == ERecordRead::read) == own_aside,
                    "a record written again is not read back", written);
        fuzz::Check(Parse_parked_record(written.substr(0, written.rfind("mac ")), again) &&
                        Write_parked_record(again, folder, key) == written,
                    "a record written again reads back otherwise", written);
    }
    return 0;
}
