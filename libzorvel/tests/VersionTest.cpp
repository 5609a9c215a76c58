/*
 * Checks version numbers as values and as read from files. The value tests cover parsing, order
 * and the packed and text forms of SVersion. The file tests build small ELF images in memory, with
 * a well-formed or a damaged version note, write them to a temporary folder and read them back
 * through the GetFileVersionInfo calls.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include "libzorvel/Utilities/Version.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/base/VersionInfo.h"
#include "platform/base/VersionNote.h"
#include "platform/base/WinError.h"

namespace
{
// Compares the parts one by one instead of using SVersion's operators, so a failure names the part
// that differs.
void Expect_parts(const SVersion& version, unsigned short major, unsigned short minor, unsigned short build,
                  unsigned short revision)
{
    EXPECT_EQ(version.major, major);
    EXPECT_EQ(version.minor, minor);
    EXPECT_EQ(version.build, build);
    EXPECT_EQ(version.revision, revision);
}

// A minimal 64-bit ELF file: its header, one PT_NOTE program header and the note bytes.
std::string Elf_with_notes(const std::string& notes, uint64_t note_offset = 0, uint64_t note_size = 0)
{
    Elf64_Ehdr elf{};
    memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = ELFCLASS64;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_ident[EI_VERSION] = EV_CURRENT;
    elf.e_type = ET_EXEC;
    elf.e_machine = EM_X86_64;
    elf.e_version = EV_CURRENT;
    // The program header follows the ELF header directly, as the returned string joins them.
    elf.e_phoff = sizeof elf;
    elf.e_ehsize = sizeof elf;
    elf.e_phentsize = sizeof(Elf64_Phdr);
    elf.e_phnum = 1;
    Elf64_Phdr note{};
    note.p_type = PT_NOTE;
    // An offset or size of 0 stands for the true one: the notes begin behind both headers, at 64 +
    // 56 = 120. Other values let a test describe a segment that the file does not hold.
    note.p_offset = note_offset ? note_offset : sizeof elf + sizeof note;
    note.p_filesz = note_size ? note_size : notes.size();
    note.p_align = 4;
    return std::string(reinterpret_cast<const char*>(&elf), sizeof elf) +
           std::string(reinterpret_cast<const char*>(&note), sizeof note) + notes;
}

std::string Bytes(const SVersionNote& note)
{
    return std::string(reinterpret_cast<const char*>(&note), sizeof note);
}
}

TEST(Version, TextParsesPartByPartAsAtoiReadsIt)
{
    // An empty part or one without leading digits is 0, and parts after the fourth are ignored.
    // Values are cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
    struct SCase
    {
        const char* text;
        unsigned short major, minor, build, revision;
    } cases[] = {
        {"2.1", 2, 1, 0, 0},         {"1.2.3.4.5", 1, 2, 3, 4}, {"1..3", 1, 0, 3, 0},
        {"x1.2", 0, 2, 0, 0},        {" 3 . 4", 3, 4, 0, 0},    {"70000.-1", 4464, 65535, 0, 0},
        {"", 0, 0, 0, 0},            {"no digits", 0, 0, 0, 0}, {"1.0.0.", 1, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        Expect_parts(SVersion(c.text), c.major, c.minor, c.build, c.revision);
    }
    Expect_parts(SVersion(static_cast<const char*>(nullptr)), 0, 0, 0, 0);
}

// The pairs are chosen for wrong ways to compare: 9 and 10 as text, 32768 as a signed 16-bit
// number, which would be negative, and large lower parts outweighing a higher one.
TEST(Version, OrderGoesPartByPartAsUnsignedNumbers)
{
    // Each pair is strictly ascending.
    const std::pair<SVersion, SVersion> pairs[] = {
        {SVersion(1, 0, 0, 9), SVersion(1, 0, 0, 10)},     {SVersion(1, 9, 9, 9), SVersion(1, 10, 0, 0)},
        {SVersion(1, 0, 1, 0), SVersion(1, 0, 32768, 0)},  {SVersion(0, 0, 32768, 0), SVersion(1, 0, 0, 0)},
        {SVersion(0, 65535, 65535, 65535), SVersion(1, 0, 0, 0)},
    };
    for (const auto& [low, high] : pairs)
    {
        SCOPED_TRACE(low.To_string() + " < " + high.To_string());
        EXPECT_TRUE(low < high);
        EXPECT_TRUE(low <= high);
        EXPECT_TRUE(high > low);
        EXPECT_TRUE(high >= low);
        EXPECT_TRUE(low != high);
        EXPECT_FALSE(low == high);
        EXPECT_FALSE(high < low);
        EXPECT_FALSE(low >= high);
    }
    // Parts missing from the text count as 0, so "2.0" equals 2.0.0.0.
    SVersion parsed("2.0"), built(2, 0, 0, 0);
    EXPECT_TRUE(parsed == built);
    EXPECT_FALSE(parsed != built);
    EXPECT_TRUE(parsed >= built && parsed <= built);
    EXPECT_FALSE(parsed < built || parsed > built);
}

TEST(Version, WordsPackedFormTextAndValidity)
{
    // Each word holds two parts, the first in its upper 16 bits: 65538 = 1 * 65536 + 2 and 196612
    // = 3 * 65536 + 4. The packed form puts the first word above the second: 65538 * 2^32 +
    // 196612.
    SVersion version(65538u, 196612u);
    Expect_parts(version, 1, 2, 3, 4);
    EXPECT_EQ(version.Int_version(), 281483566841860ull);
    EXPECT_EQ(version.To_string(), "1.2.3.4");
    EXPECT_EQ(SVersion(65535, 65535, 65535, 65535).To_string(), "65535.65535.65535.65535");
    EXPECT_EQ(SVersion(1, 2, 0, 15).To_string(), "1.2.0.15");
    // One part other than 0 makes a version valid, even the last.
    EXPECT_TRUE(SVersion(0, 0, 0, 1).Is_valid());
    EXPECT_FALSE(SVersion().Is_valid());
}

TEST(Version, RunningExecutableReadsItsOwnVersionNote)
{
    // The test program is built with the version 2.7.18.28.
    SVersion version = CVersionUtil::Get_current_executable_version();
    Expect_parts(version, 2, 7, 18, 28);
}

TEST(Version, FileVersionInfoReadsOnlyAWellFormedNote)
{
    CTempFolder folder;
    const std::string good = Bytes(Make_version_note(5, 6, 7, 8));
    SVersionNote unsigned_note = Make_version_note(5, 6, 7, 8);
    unsigned_note.info.dwSignature = 0;
    SVersionNote huge_name = Make_version_note(5, 6, 7, 8);
    // So close to the 32-bit limit that adding 16 or more in 32 bits wraps round to a small
    // number, which would then seem to fit the segment.
    huge_name.name_size = 0xFFFFFFF0u;
    // A foreign note (the build id's shape) before ours is stepped over.
    std::string foreign("\x04\0\0\0\x04\0\0\0\x03\0\0\0GNU\0\x01\x02\x03\x04", 20);

    struct SCase
    {
        const char* name;
        std::string content;
        bool has_version;
    } cases[] = {
        {"note", Elf_with_notes(good), true},
        {"after a foreign note", Elf_with_notes(foreign + good), true},
        {"not ELF", "plain text, long enough to hold an ELF header and then some more bytes", false},
        {"empty file", "", false},
        {"cut in the header", Elf_with_notes(good).substr(0, 20), false},
        {"cut in the note", Elf_with_notes(good).substr(0, sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr) + 20), false},
        {"segment past the end", Elf_with_notes(good, 1ull << 40), false},
        {"segment longer than the file", Elf_with_notes(good, 0, 4096), false},
        {"no signature", Elf_with_notes(Bytes(unsigned_note)), false},
        {"name size past the segment", Elf_with_notes(Bytes(huge_name)), false},
        {"no notes", Elf_with_notes(""), false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = folder / "file";
        Write_file(path, c.content);
        // A size of 0 is the answer for a file without a usable note, whatever the damage.
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
        if (!c.has_version)
        {
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
        std::vector<char> block(size);
        // A block even one byte too small is refused and not filled in part.
        EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
        void* fixed = nullptr;
        UINT length = 0;
        // Only the root block "\\" can be queried; there are no string tables.
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &fixed, &length));
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &fixed, &length));
        const VS_FIXEDFILEINFO* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        // The two words are laid out as SVersion's two-word constructor expects: major and minor
        // in MS, build and revision in LS.
        Expect_parts(SVersion(info->dwFileVersionMS, info->dwFileVersionLS), 5, 6, 7, 8);
    }
    EXPECT_EQ(GetFileVersionInfoSizeA((folder / "missing").c_str(), nullptr), 0u);
    // A missing file gives size 0 as well; the last error tells why.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
