// A photo's result put in place and its source settled, one file or several: the source goes
// only while it is the file that was read, also when another file takes its name between the
// check and the swap; a commit that fails leaves every file that was there as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Tessaloom/formats/FileStamp.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/OutputCommit.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace fs = std::filesystem;

namespace
{
// Renames the prepared file over the path the first time it has been checked.
std::string after_check_path, after_check_replacement;
void rename_after_check(const std::string& path)
{
    if (!after_check_path.empty() && path == after_check_path)
    {
        EXPECT_EQ(rename(after_check_replacement.c_str(), after_check_path.c_str()), 0);
        after_check_path.clear();
    }
}
}

class OutputCommit : public testing::Test
{
protected:
    void SetUp() override { Initialize_image_library(); }
    void TearDown() override
    {
        Set_file_checked_hook_for_tests(nullptr);
        after_check_path.clear();
    }

    // A photo written to the path and read back as the run reads it: its image and its stamp.
    Magick::Image Read_photo(const std::string& path, SFileStamp& stamp)
    {
        Make_test_image(40, 30).write(path);
        CImageLoader loader(new CImageLoaderCoreImageMagick);
        Magick::Image image;
        loader.Load(image, path.c_str());
        stamp = loader.GetCore()->Get_source_stamp();
        return image;
    }

    SOutputResult Commit(Magick::Image& image, const std::string& output, const std::string& source,
                         const SFileStamp& read, size_t replaces_source, bool source_goes)
    {
        SOutputPlan plan;
        plan.path = output;
        plan.source = source;
        plan.read = read;
        plan.replaces_source = replaces_source;
        plan.source_goes = source_goes;
        return COutputCommit(plan).Write(image);
    }

    CTempFolder m_photos;
    CTempFolder m_out;
};

TEST_F(OutputCommit, TheSourceGoesOnlyWhileItIsTheFileThatWasRead)
{
    struct SCase
    {
        const char* name;
        bool replaced;          // the output takes the source's own name, rather than its going
        bool source_goes;
        bool renamed_over;      // a new version takes the source's name right after its check
        EOutputEnd end;
        bool source_is_output;  // the source's name holds the output afterwards
        bool new_version_kept;
    };
    const SCase cases[] = {
        {"deleted", false, true, false, EOutputEnd::written, false, false},
        {"replaced", true, true, false, EOutputEnd::written, true, false},
        {"kept", false, false, false, EOutputEnd::written, false, false},
        {"deleted, a new version after the check", false, true, true, EOutputEnd::source_changed, false, true},
        {"replaced, a new version after the check", true, true, true, EOutputEnd::source_changed, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const CTempFolder* folder : {&m_photos, &m_out})
            for (const std::string& name : Files_in(folder->Path()))
                fs::remove(fs::path(folder->Path()) / name);
        const std::string source = m_photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        image.flip();
        const std::string bytes = Read_file(source);
        const std::string new_version = "a new version";
        if (c.renamed_over)
        {
            Write_bytes(m_photos / ".new", new_version);
            after_check_path = source;
            after_check_replacement = m_photos / ".new";
            Set_file_checked_hook_for_tests(rename_after_check);
        }
        const std::string output = c.replaced ? source : m_out / "a.png";
        const SOutputResult result = Commit(image, output, source, read, c.replaced ? 0 : no_output_file, c.source_goes);
        EXPECT_EQ(result.end, c.end);
        EXPECT_TRUE(after_check_path.empty()) << "the source was never checked";
        if (c.new_version_kept)
            EXPECT_EQ(Read_file(source), new_version);
        else if (c.source_is_output)
            EXPECT_EQ(Magick::Image(source).signature(), image.signature());
        else if (c.source_goes)
            EXPECT_FALSE(fs::exists(source));
        else
            EXPECT_EQ(Read_file(source), bytes);
        EXPECT_EQ(Files_in(m_photos.Path()), c.source_goes && !c.replaced && !c.new_version_kept
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"a.png"})
            << "nothing left beside the source";
        // Where it replaces nothing, the result of what was read is saved whatever became of the source.
        EXPECT_EQ(Files_in(m_out.Path()), c.replaced ? std::vector<std::string>{} : std::vector<std::string>{"a.png"});
    }
}

// The page's picture is written first; where the page's own name is a folder, the picture
// that replaced an earlier file, and the photo itself where it took its name, are put back.
TEST_F(OutputCommit, ACommitThatFailsLeavesEveryFileThatWasThereAsItWas)
{
    struct SCase
    {
        const char* name;
        bool beside_source;  // the page's picture takes the photo's own name
    };
    for (const SCase& c : {SCase{"an earlier picture", false}, SCase{"the photo", true}})
    {
        SCOPED_TRACE(c.name);
        CTempFolder folder;
        const std::string source = c.beside_source ? folder / "a.png" : m_photos / "a.png";
        SFileStamp read;
        Magick::Image image = Read_photo(source, read);
        if (!c.beside_source)
            Write_bytes(folder / "a.png", "an earlier picture");
        const std::string earlier = Read_file(folder / "a.png");
        fs::create_directory(folder / "a.html");
        const std::vector<std::string> files = COutputCommit::Files(folder / "a.html");
        ASSERT_EQ(files, (std::vector<std::string>{folder / "a.html", folder / "a.png", folder / "a_map.shtml"}));

        const SOutputResult result = Commit(image, folder / "a.html", source, read, c.beside_source ? 1 : no_output_file, true);
        EXPECT_EQ(result.end, EOutputEnd::failed);
        EXPECT_EQ(Files_in(folder.Path()), (std::vector<std::string>{"a.html", "a.png"}));
        EXPECT_EQ(Read_file(folder / "a.png"), earlier);
        EXPECT_TRUE(fs::exists(source));
    }
}

TEST_F(OutputCommit, AFormatOfSeveralFilesTakesAllItsPlacesOverEarlierOnes)
{
    const std::string source = m_photos / "a.jpg";
    SFileStamp read;
    Magick::Image image = Read_photo(source, read);
    Write_bytes(m_out / "a.png", "an earlier picture");
    const SOutputResult result = Commit(image, m_out / "a.html", source, read, no_output_file, false);
    EXPECT_EQ(result.end, EOutputEnd::written);
    EXPECT_EQ(Files_in(m_out.Path()), (std::vector<std::string>{"a.html", "a.png", "a_map.shtml"}));
    EXPECT_EQ(Magick::Image(m_out / "a.png").columns(), 40u);
    EXPECT_TRUE(fs::exists(source));
}
