// The record an older version left in a temporary folder, as a clean-up reads it back from a
// folder anyone may have written, only to tell what it says: each of its three forms is read,
// the third whatever its check; a name that leads elsewhere, a NUL, a text cut anywhere or a
// length past the text is no record.
#include <string>

#include <gtest/gtest.h>

#include "Tessaloom/formats/crashsafe/ParkedRecord.h"

namespace
{
std::string text(const std::string& value)
{
    return std::to_string(value.size()) + " " + value;
}

const std::string digest(64, 'a');

// A record of the form, its source line's texts given (its folders, name and aside).
std::string record(int form, const std::vector<std::string>& source)
{
    std::string record = "tessaloom parked files " + std::to_string(form) + "\n";
    if (form > 1)
        record += "record 77\n";
    for (const char* file : {"a page.html", "a page_files\n1.png"})
        record += "12 3456 1700000000 5 " + (form > 1 ? digest + " " : "") + text(file) + "\n";
    if (!source.empty())
    {
        record += "source 99 " + (form == 2 ? std::string("-") : digest);
        for (const std::string& value : source)
            record += " " + text(value);
        record += "\n";
    }
    record += "end\n";
    return form == 3 ? record + "mac " + std::string(64, '0') + "\n" : record;
}
}

TEST(ParkedRecord, EachOlderFormIsReadWithTheFilesAndThePhotoItNames)
{
    SParkedRecord read;
    ASSERT_TRUE(Parse_parked_record(record(1, {}), read));
    EXPECT_EQ(read.form, 1);
    EXPECT_EQ(read.files, (std::vector<std::string>{"a page.html", "a page_files\n1.png"}));
    EXPECT_FALSE(read.source);

    ASSERT_TRUE(Parse_parked_record(record(2, {"../photos", "p 1.jpg", ".tessaloom-4321-7.source"}), read));
    ASSERT_TRUE(read.source);
    EXPECT_EQ(read.source->folder, "../photos");
    EXPECT_EQ(read.source->full_folder, "");
    EXPECT_EQ(read.source->name, "p 1.jpg");
    EXPECT_EQ(read.source->aside, ".tessaloom-4321-7.source");

    const std::vector<std::string> third = {"../photos", "/home/someone/photos", "p 1.jpg", ".tessaloom-4321-7.source"};
    ASSERT_TRUE(Parse_parked_record(record(3, third), read));
    EXPECT_EQ(read.form, 3);
    ASSERT_TRUE(read.source);
    EXPECT_EQ(read.source->full_folder, "/home/someone/photos");
}

TEST(ParkedRecord, ANameThatLeadsElsewhereOrATextCutShortIsNoRecord)
{
    const std::string good = record(3, {"../photos", "/photos", "p1.jpg", ".tessaloom-1-2.source"});
    const std::pair<const char*, std::string> texts[] = {
        {"a photo named ..", record(3, {"../photos", "/photos", "..", ".tessaloom-1-2.source"})},
        {"a photo's name with a folder", record(3, {"../photos", "/photos", "x/p1.jpg", ".tessaloom-1-2.source"})},
        {"a NUL in a name", record(3, {"../photos", "/photos", std::string("p1.jpg\0x", 8), ".tessaloom-1-2.source"})},
        {"an aside of the photo's own name", record(3, {"../photos", "/photos", "p1.jpg", "p1.jpg"})},
        {"a full folder that is not", record(3, {"../photos", "photos", "p1.jpg", ".tessaloom-1-2.source"})},
        {"a relative folder that is full", record(3, {"/photos", "/photos", "p1.jpg", ".tessaloom-1-2.source"})},
        {"a written file named ..", "tessaloom parked files 1\n1 2 3 4 2 ..\nend\n"},
        {"a length past the text", "tessaloom parked files 1\n1 2 3 4 4000000000 a.png\nend\n"},
        {"a length of more digits than any", "tessaloom parked files 1\n1 2 3 4 000000000000000000005 a.png\nend\n"},
        {"no file", "tessaloom parked files 2\nrecord 1\nend\n"},
        {"the third form without its check's line", good.substr(0, good.rfind("mac "))},
        {"a form to come", "tessaloom parked files 4\nrecord 1\nend\n"},
    };
    SParkedRecord read;
    for (const auto& [name, text] : texts)
        EXPECT_FALSE(Parse_parked_record(text, read)) << name;
    for (size_t size = 0; size + 1 < good.size(); ++size)
        EXPECT_FALSE(Parse_parked_record(good.substr(0, size), read)) << size;
    EXPECT_TRUE(Parse_parked_record(good, read));
}
