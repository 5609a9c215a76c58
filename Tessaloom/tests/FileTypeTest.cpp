/*
 * Checks the table of file types against the image library and policy it runs with. The fixture
 * builds the types afresh for each test and indexes them by extension, and the tests compare their
 * flags with fixed counts, with the installed coders and with the loader each type creates. The
 * last test goes furthest: it encodes a picture in memory for each writable type, writes the same
 * picture by file name, and expects both ways to agree on success and, where the type can be read,
 * on the picture loaded back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/ImageEncoder.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
class FileTypes : public testing::Test
{
protected:
    // The image library is initialized before the types are created and before a test makes or
    // loads an image.
    void SetUp() override
    {
        Initialize_image_library();
        types = Create_file_types();
        // As the batch manager registers them: a later type takes a shared extension.
        for (const auto& type : types)
            for (const std::string& extension : type->Get_extensions())
                by_extension[extension] = type.get();
    }

    // Lower-cases the extension before the lookup, since the map is searched by exact key. Gives
    // null when no type has claimed it.
    const CFileType* Type_of_path(const char* path)
    {
        auto found = by_extension.find(To_lower(Get_extension(path).c_str()));
        return found == by_extension.end() ? nullptr : found->second;
    }

    std::vector<std::unique_ptr<CFileType>> types;
    // Points into the objects that types owns, so an entry is valid only while that vector keeps
    // its elements.
    std::map<std::string, const CFileType*> by_extension;
};

// Tells by the class of the loader core the type creates, not by a list of raw extensions, so it
// follows whatever the type would really load with.
bool Reads_with_libraw(const CFileType& type)
{
    CImageLoader loader(type.Create_loader_core());
    return dynamic_cast<CImageLoaderCoreLibraw*>(loader.GetCore()) != nullptr;
}

// The coders that the shipped policy refuses outright.
std::set<std::string> Denied_coders()
{
    std::set<std::string> denied;
    CXmlParser parser;
    libzorvel::CXmlNode policy = parser.Parse_file((CSystem::GetWorkingDirectory() + "/magick/policy.xml").c_str());
    // Only rules that give a coder no rights at all count; one that still grants reading or
    // writing is left out. Patterns are kept as written and later matched whole against a coder's
    // name.
    for (const libzorvel::CXmlNode& rule : policy.Get_children("policy"))
        if (std::string(rule.Get_attribute("domain")) == "coder" && std::string(rule.Get_attribute("rights")) == "none")
            denied.insert(rule.Get_attribute("pattern"));
    return denied;
}
}

TEST_F(FileTypes, EveryTypeHasItsOwnLowerCasePrimaryExtensionAndADescription)
{
    // The totals here and in the next test are exact: adding or removing a type, or changing one
    // of its flags, means updating them.
    ASSERT_EQ(types.size(), 140u);
    std::set<std::string> primaries;
    for (const auto& type : types)
    {
        const std::string primary = type->Get_primary_extension();
        // insert reports false in second when the extension is already there, so a primary
        // extension shared by two types fails here.
        EXPECT_TRUE(primaries.insert(primary).second) << primary;
        EXPECT_EQ(To_lower(primary.c_str()), primary);
        EXPECT_FALSE(type->Get_description().empty()) << primary;
    }
}

TEST_F(FileTypes, OutputFormatsOpenFilterAndPluginTypesHaveTheirCounts)
{
    size_t writable = 0, readable = 0, plugin = 0;
    for (const auto& type : types)
    {
        // Each flag adds 0 or 1, so a type that can be both read and written counts in both sums.
        writable += type->Can_write();
        readable += type->Can_read();
        plugin += type->Needs_plugin();
        // Adding a folder of these would otherwise offer a download that cannot help.
        if (!type->Can_read() && !type->Can_write())
        {
            EXPECT_FALSE(type->Needs_plugin()) << type->Get_primary_extension();
        }
    }
    EXPECT_EQ(writable, 71u);
    EXPECT_EQ(readable, 110u);
    EXPECT_EQ(plugin, 11u);
}

TEST_F(FileTypes, PathsResolveByTheirLowerCasedLastExtension)
{
    // Upper case, a Windows path and secondary extensions are covered. In the last row the
    // folder's ".jpg" must not be taken for the file's extension: "webp" is looked up, and no type
    // claims it.
    const struct
    {
        const char* path;
        const char* primary;  // null: no type claims it
        bool libraw;
    } cases[] = {
        {"C:\\photos\\IMG_1.JPEG", "jpg", false}, {"/p/a.pgm", "pnm", false}, {"/p/a.pbm", "pnm", false},
        {"/p/a.ppm", "ppm", false},               {"/p/a.nef", "nef", true},  {"/p/a.tif", "tif", false},
        {"/p/a.tiff", "tif", false},              {"/p.jpg/a.webp", nullptr, false},
    };
    for (const auto& c : cases)
    {
        const CFileType* type = Type_of_path(c.path);
        if (!c.primary)
        {
            EXPECT_EQ(type, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(type, nullptr) << c.path;
        EXPECT_EQ(type->Get_primary_extension(), c.primary) << c.path;
        EXPECT_EQ(Reads_with_libraw(*type), c.libraw) << c.path;
    }

    // A type can be known and yet neither readable nor writable, which differs from the null of an
    // unclaimed extension.
    const CFileType* flashpix = Type_of_path("old.fpx");
    ASSERT_NE(flashpix, nullptr);
    EXPECT_FALSE(flashpix->Can_read());
    EXPECT_FALSE(flashpix->Can_write());
}

// The table never promises what the installed ImageMagick, under the shipped policy,
// cannot do. Camera raw files are LibRaw's and are never written.
TEST_F(FileTypes, ReadAndWriteFlagsMatchTheInstalledCoders)
{
    const std::set<std::string> denied = Denied_coders();
    // Guards the checks below: with an empty set, as from a policy that was not found, no coder
    // would count as denied.
    ASSERT_TRUE(denied.count("MVG"));
    for (const auto& type : types)
    {
        const std::string primary = type->Get_primary_extension();
        if (Reads_with_libraw(*type))
        {
            EXPECT_TRUE(type->Can_read()) << primary;
            EXPECT_FALSE(type->Can_write()) << primary;
            continue;
        }
        // Both stay false when the CoderInfo constructor throws, so a type without a coder passes
        // only if it offers neither reading nor writing.
        bool readable = false, writable = false;
        try
        {
            const Magick::CoderInfo coder(primary);
            const bool allowed = !denied.count(coder.name());
            readable = coder.isReadable() && allowed;
            writable = coder.isWritable() && allowed;
        }
        catch (const Magick::Exception&)
        {
            // No coder: only an outside program could handle it, and none comes with us.
        }
        // Checked in one direction only: a coder may do more than the table offers, but not less.
        if (type->Can_read())
        {
            EXPECT_TRUE(readable) << primary << " is offered for reading";
        }
        if (type->Can_write())
        {
            EXPECT_TRUE(writable) << primary << " is offered for writing";
        }
    }
}

TEST_F(FileTypes, EveryOutputFormatIsEncodedInMemoryAsAFileOfItsNameWouldBe)
{
    CTempFolder folder;
    for (const auto& type : types)
    {
        const std::string extension = type->Get_primary_extension();
        if (!type->Can_write())
            continue;
        // Two equal pictures, one for each way of writing, so that nothing a writer changes in its
        // image reaches the other.
        Magick::Image image = Make_test_image(16, 12), by_name = Make_test_image(16, 12);
        Magick::Blob bytes;
        // Their writers put the picture in further files named after the first (the web
        // page's picture and map beside it, the pixel cache's ".cache"): written by name into
        // a folder of their own, as exactly the files named for them.
        const std::vector<std::string> several = Several_file_names("photo." + extension);
        // A format that needs several files cannot be handed over as one block of bytes, so
        // encoding in memory must fail and the writer into a folder takes its place.
        if (!several.empty())
        {
            EXPECT_FALSE(Encode_image(image, extension, bytes)) << extension;
            CTempFolder own;
            EXPECT_EQ(Write_several_files(image, own.Path(), several.front()), EImageError::none) << extension;
            std::vector<std::string> written;
            for (const auto& entry : std::filesystem::directory_iterator(own.Path()))
                written.push_back(entry.path().filename().string());
            // Directory entries come in no set order, so both lists are sorted. Comparing them
            // whole also catches a file too many, which is why the folder is a fresh one.
            std::sort(written.begin(), written.end());
            std::vector<std::string> expected = several;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(written, expected) << extension;
            continue;
        }
        const std::string encoded = folder / ("encoded." + extension), named = folder / ("named." + extension);
        bool written = true;
        try
        {
            by_name.write(named);
        }
        catch (const Magick::Exception&)
        {
            written = false;  // refused by the policy
        }
        // The two ways must agree on refusal too: if the policy stops the write by name, encoding
        // in memory must return false.
        ASSERT_EQ(Encode_image(image, extension, bytes), written) << extension;
        // Without a written file or a way to read it back there is nothing further to compare.
        if (!written || !type->Can_read())
            continue;
        Write_file(encoded, std::string(static_cast<const char*>(bytes.data()), bytes.length()));
        Magick::Image from_memory, from_name;
        CImageLoader(type->Create_loader_core()).Load(from_memory, encoded.c_str());
        CImageLoader(type->Create_loader_core()).Load(from_name, named.c_str());
        // Two loads that both came back empty could compare equal below, so a real picture is
        // required first.
        EXPECT_GT(from_memory.columns(), 0u) << extension;
        EXPECT_EQ(from_memory.magick(), from_name.magick()) << extension;
        // The signature is computed from the pixels, so this compares the decoded pictures and not
        // the bytes of the two files.
        EXPECT_EQ(from_memory.signature(), from_name.signature()) << extension;
    }
}
