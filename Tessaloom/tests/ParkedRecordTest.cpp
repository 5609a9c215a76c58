// The record of parked files, as a clean-up reads it back from a folder anyone may have
// written: only a record this user's key checks for that very folder is read, and even then
// only one that names what its own commit could have parked. The key is made once, for the
// user alone.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Tessaloom/formats/ParkedRecord.h"
#include "Tessaloom/formats/RecordKey.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
const std::string folder = ".tessaloom-4321-7";

FRecordKey key_of(unsigned char byte)
{
    FRecordKey key{};
    key.fill(byte);
    return key;
}

SParkedRecord sample()
{
    SParkedRecord record;
    record.self = 77;
    SParkedFile page;
    page.name = "a page.html";
    page.inode = 12;
    page.size = 3456;
    page.modified = {1700000000, 123456789};
    page.digested = true;
    page.digest.fill(0xAB);
    SParkedFile picture = page;
    picture.name = "a page_files\n1.png";  // a name may hold anything but '/' and NUL
    picture.inode = 13;
    record.files = {page, picture};
    SParkedSource& source = record.source.emplace();
    source.folder = "../photos of 2026";
    source.full_folder = "/home/someone/photos of 2026";
    source.name = "p 1.jpg";
    source.aside = Source_aside_name(folder);
    source.size = 999;
    source.digested = true;
    source.digest.fill(0x5C);
    return record;
}

bool same(const SParkedRecord& a, const SParkedRecord& b)
{
    auto same_file = [](const SParkedFile& x, const SParkedFile& y) {
        return x.name == y.name && x.inode == y.inode && x.size == y.size && x.modified.tv_sec == y.modified.tv_sec &&
               x.modified.tv_nsec == y.modified.tv_nsec && x.digested == y.digested && x.digest == y.digest;
    };
    if (a.self != b.self || a.files.size() != b.files.size() || a.source.has_value() != b.source.has_value())
        return false;
    for (size_t n = 0; n < a.files.size(); ++n)
        if (!same_file(a.files[n], b.files[n]))
            return false;
    return !a.source || (a.source->folder == b.source->folder && a.source->full_folder == b.source->full_folder &&
                         a.source->name == b.source->name && a.source->aside == b.source->aside &&
                         a.source->size == b.source->size && a.source->digested == b.source->digested &&
                         a.source->digest == b.source->digest);
}
}

TEST(ParkedRecord, AWrittenRecordReadsBackForItsFolderUnderItsKey)
{
    const SParkedRecord record = sample();
    SParkedRecord read;
    ASSERT_EQ(Read_parked_record(Write_parked_record(record, folder, key_of(1)), folder, key_of(1), read),
              ERecordRead::read);
    EXPECT_TRUE(same(read, record));

    SParkedRecord without_source = sample();
    without_source.source.reset();
    without_source.files.resize(1);
    ASSERT_EQ(Read_parked_record(Write_parked_record(without_source, folder, key_of(1)), folder, key_of(1), read),
              ERecordRead::read);
    EXPECT_TRUE(same(read, without_source));
}

// Anything but this user's own record of the folder it lies in, as written, is not read: a
// record altered, moved to another folder, written under another key, by an older build, or
// naming what no commit of its folder could have parked.
TEST(ParkedRecord, OnlyARecordThisUsersKeyChecksForItsOwnFolderIsRead)
{
    const std::string written = Write_parked_record(sample(), folder, key_of(1));
    auto signed_as = [](const std::function<void(SParkedRecord&)>& change) {
        SParkedRecord record = sample();
        change(record);
        return Write_parked_record(record, folder, key_of(1));
    };
    struct SCase
    {
        const char* name;
        std::string text;
        std::string folder;
        FRecordKey key;
        ERecordRead read;
    };
    std::string altered = written;
    altered[altered.find("999")] = '8';
    std::string other_mac = written;
    other_mac[other_mac.size() - 2] = other_mac[other_mac.size() - 2] == '0' ? '1' : '0';
    const SCase cases[] = {
        {"as written", written, folder, key_of(1), ERecordRead::read},
        {"a byte of it changed", altered, folder, key_of(1), ERecordRead::unchecked},
        {"its check changed", other_mac, folder, key_of(1), ERecordRead::unchecked},
        {"in another folder", written, ".tessaloom-4321-8", key_of(1), ERecordRead::unchecked},
        {"under another key", written, folder, key_of(2), ERecordRead::unchecked},
        {"without its check", written.substr(0, written.rfind("mac ")), folder, key_of(1), ERecordRead::unchecked},
        {"with bytes after its check", written + "x", folder, key_of(1), ERecordRead::unchecked},
        {"cut short", written.substr(0, written.size() - 1), folder, key_of(1), ERecordRead::unchecked},
        {"empty", "", folder, key_of(1), ERecordRead::unchecked},
        {"an older build's", "tessaloom parked files 1\n12 3 4 5 5 a.png\nend\n", folder, key_of(1),
         ERecordRead::older},
        {"an older build's second form", "tessaloom parked files 2\nrecord 1\nend\n", folder, key_of(1),
         ERecordRead::older},
        // Checked, but naming what its commit never parks.
        {"an aside of another name",
         signed_as([](SParkedRecord& record) { record.source->aside = "public.jpg"; }), folder, key_of(1),
         ERecordRead::unchecked},
        {"an aside of another folder's name",
         signed_as([](SParkedRecord& record) { record.source->aside = Source_aside_name(".tessaloom-4321-8"); }),
         folder, key_of(1), ERecordRead::unchecked},
        {"a written file in another folder",
         signed_as([](SParkedRecord& record) { record.files[0].name = "../a.png"; }), folder, key_of(1),
         ERecordRead::unchecked},
        {"a written file named ..", signed_as([](SParkedRecord& record) { record.files[1].name = ".."; }), folder,
         key_of(1), ERecordRead::unchecked},
        {"a NUL in a name",
         signed_as([](SParkedRecord& record) { record.source->name = std::string("p1.jpg\0.x", 9); }), folder,
         key_of(1), ERecordRead::unchecked},
        {"a source's name that leads elsewhere",
         signed_as([](SParkedRecord& record) { record.source->name = "../p1.jpg"; }), folder, key_of(1),
         ERecordRead::unchecked},
        {"a full folder that is no full path",
         signed_as([](SParkedRecord& record) { record.source->full_folder = "photos"; }), folder, key_of(1),
         ERecordRead::unchecked},
        {"no written file", signed_as([](SParkedRecord& record) { record.files.clear(); }), folder, key_of(1),
         ERecordRead::unchecked},
    };
    for (const SCase& c : cases)
    {
        SParkedRecord read;
        EXPECT_EQ(Read_parked_record(c.text, c.folder, c.key, read), c.read) << c.name;
    }
}

// Every part of a record, its text cut anywhere, or a number past any the record's types take:
// no record, and nothing read past its end.
TEST(ParkedRecord, ATruncatedOrOversizedRecordIsNoRecord)
{
    const std::string written = Write_parked_record(sample(), folder, key_of(1));
    const std::string body = written.substr(0, written.rfind("mac "));
    SParkedRecord read;
    ASSERT_TRUE(Parse_parked_record(body, read));
    for (size_t size = 0; size < body.size(); ++size)
        EXPECT_FALSE(Parse_parked_record(std::string(body.substr(0, size)), read)) << size;
    for (const char* number : {"18446744073709551616", "99999999999999999999999"})
    {
        std::string text = body;
        text.replace(text.find("record 77"), 9, std::string("record ") + number);
        EXPECT_FALSE(Parse_parked_record(text, read)) << number;
    }
    std::string long_name = body;
    long_name.replace(long_name.find("11 a page.html"), 2, "4000000000");
    EXPECT_FALSE(Parse_parked_record(long_name, read));
}

class RecordKey : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* config = getenv("XDG_CONFIG_HOME"))
            m_config = config;
        setenv("XDG_CONFIG_HOME", m_settings.Path().c_str(), 1);
    }
    void TearDown() override
    {
        m_config.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    }

    CTempFolder m_settings;
    std::string m_config;
};

// Made at first use in the user's settings, readable by the user alone, and the same from then
// on; one that others may read, or that is no file of the key's size, is made anew.
TEST_F(RecordKey, IsMadeOnceForTheUserAloneAndMadeAnewWhereOthersMayReadIt)
{
    const std::string path = m_settings / "Tessaloom/record-key";
    const FRecordKey first = Get_record_key();
    struct stat status{};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 32);
    EXPECT_EQ(Get_record_key(), first);
    EXPECT_NE(first, FRecordKey{});

    for (const std::function<void()>& spoil : std::initializer_list<std::function<void()>>{
             [&] { chmod(path.c_str(), 0644); },
             [&] { Write_bytes(path, "short"); },
             [&] {
                 fs::remove(path);
                 fs::create_symlink(m_settings / "elsewhere", path);
                 Write_bytes(m_settings / "elsewhere", std::string(32, 'k'));
             },
         })
    {
        const FRecordKey before = Get_record_key();
        spoil();
        const FRecordKey made = Get_record_key();
        EXPECT_NE(made, before);
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(Get_record_key(), made);
    }
}

// Where the settings cannot hold a key, the process makes one of its own, the same for the
// rest of the run.
TEST_F(RecordKey, WhereTheSettingsCannotHoldOneTheProcessKeepsItsOwn)
{
    Write_bytes(m_settings / "a file", "not a folder");
    setenv("XDG_CONFIG_HOME", (m_settings / "a file/settings").c_str(), 1);
    const FRecordKey key = Get_record_key();
    EXPECT_NE(key, FRecordKey{});
    EXPECT_EQ(Get_record_key(), key);
}
