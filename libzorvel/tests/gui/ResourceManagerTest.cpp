// Skin descriptions: which resources and references are recorded, where their files are
// looked for, and how requests for them are answered.
#include <gtest/gtest.h>

#include <string>

#include "libzorvel/tests/gui/SkinTestSupport.h"
#include "libzorvel/ui/image/ZImageManager.h"

namespace
{
// Alpha is 0xFF in all three, so premultiplying leaves them unchanged: the value written into a
// PNG is the value that Get_pixel returns.
constexpr unsigned long red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;

class ResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Start_ui();
        Reset_image_manager();
        m_skin.Write("red.png", Png_filled(2, 2, red));
        m_skin.Write("green.png", Png_filled(2, 2, green));
        m_skin.Write("blue.png", Png_filled(2, 2, blue));
    }

    static CZImageManager& manager() { return CZImageManager::Instance(); }

    // Writes the description into the skin folder and loads it.
    int load(const std::string& name, const std::string& xml)
    {
        m_skin.Write(name, xml);
        // Hands back the loader's own result, 0 on success and 9 when the description cannot be
        // read. The path is relative because the manager resolves it from the executable's folder.
        return manager().LoadResourceInfoFile(m_skin.Relative(name).c_str());
    }

    // The image's top-left pixel; 0 when there is no image.
    static unsigned long colour(const char* reference)
    {
        // The image lives only for this call, so the resource's core is left without handles on
        // return and stays cached, waiting to expire. Expire_resource relies on that. Every colour
        // used here is opaque, so 0 can't be mistaken for a real pixel.
        CZImage image = manager().Allocate_image(reference);
        return image ? image.Get_pixel(0, 0) : 0;
    }

    CSkinFolder m_skin;
};
}

TEST_F(ResourceManagerTest, FilesResolveBesideTheDescriptionWhicheverSeparatorEitherUses)
{
    // The images sit only in each description's own img folder. A lookup from the skin folder's
    // root would look for img/red.png there and find nothing.
    m_skin.Write("forward/img/red.png", Png_filled(1, 1, red));
    m_skin.Write("back/img/blue.png", Png_filled(1, 1, blue));
    m_skin.Write("forward/skin.xml", "<skin><r name='r1' file='img\\red.png'><i name='one'/></r></skin>");
    m_skin.Write("back/skin.xml", "<skin><r name='r2' file='img/blue.png'><i name='two'/></r></skin>");
    std::string back = m_skin.Relative("back/skin.xml");
    // Turns the separators of the description's own path round too, so this one is a backslash
    // path holding a forward-slash file value, the reverse of the first.
    std::replace(back.begin(), back.end(), '/', '\\');

    EXPECT_EQ(manager().LoadResourceInfoFile(m_skin.Relative("forward/skin.xml").c_str()), 0);
    EXPECT_EQ(manager().LoadResourceInfoFile(back.c_str()), 0);
    EXPECT_EQ(colour("one"), red);
    EXPECT_EQ(colour("two"), blue);
}

TEST_F(ResourceManagerTest, EmptyAndWhollySkippedDescriptionsSucceedAndRecordNothing)
{
    EXPECT_EQ(load("empty.xml", "<skin/>"), 0);
    // Both entries point at red.png, which exists and decodes. A result of 0 below therefore means
    // that the entry was not recorded, not that its picture failed.
    EXPECT_EQ(load("skipped.xml", "<skin>"
                                  "<r file='red.png'><i name='nameless'/></r>"
                                  "<r name='' file='red.png'><i name='blank'/></r>"
                                  "</skin>"),
              0);
    EXPECT_EQ(colour("nameless"), 0u);
    EXPECT_EQ(colour("blank"), 0u);
    EXPECT_FALSE(manager().AllocResource(""));
}

TEST_F(ResourceManagerTest, UnreadableDescriptionReturns9AndKeepsWhatWasRecorded)
{
    ASSERT_EQ(load("good.xml", "<skin><r name='r' file='red.png'><i name='kept'/></r></skin>"), 0);
    EXPECT_EQ(manager().LoadResourceInfoFile(m_skin.Relative("missing.xml").c_str()), 9);
    // The closing skin tag is missing. The r element before the break is complete, yet nothing of
    // it may be recorded: a description counts whole or not at all.
    EXPECT_EQ(load("broken.xml", "<skin><r name='q' file='blue.png'><i name='broken'/>"), 9);
    EXPECT_EQ(colour("kept"), red);
    EXPECT_EQ(colour("broken"), 0u);
}

TEST_F(ResourceManagerTest, FirstResourceOfANameWinsAndLastReferenceOfANameWins)
{
    // "dup" is listed under "shared" and again under "other", so it moves from red to green. The
    // second "shared" is dropped together with its references, which leaves "from_second" unknown.
    ASSERT_EQ(load("first.xml", "<skin>"
                                "<r name='shared' file='red.png'><i name='from_first'/><i name='dup'/></r>"
                                "<r name='shared' file='blue.png'><i name='from_second'/></r>"
                                "<r name='other' file='green.png'><i name='dup'/></r>"
                                "</skin>"),
              0);
    EXPECT_EQ(colour("from_first"), red);
    EXPECT_EQ(colour("from_second"), 0u);  // went with its ignored resource
    EXPECT_EQ(colour("dup"), green);

    // A later description adds new resources, ignores known ones and replaces references.
    ASSERT_EQ(load("second.xml", "<skin>"
                                 "<r name='shared' file='blue.png'><i name='again'/></r>"
                                 "<r name='new' file='blue.png'><i name='dup'/><i name='fresh'/></r>"
                                 "</skin>"),
              0);
    // The resource rule holds across descriptions as well: "shared" is still red.png from the
    // first file, while "dup" has gone from red to green to blue.
    EXPECT_EQ(colour("from_first"), red);
    EXPECT_EQ(colour("again"), 0u);
    EXPECT_EQ(colour("dup"), blue);
    EXPECT_EQ(colour("fresh"), blue);
}

TEST_F(ResourceManagerTest, NamesAreCaseSensitiveAndAnEmptyReferenceNameIsAName)
{
    // Before anything is loaded the empty name is merely unknown. Once the description lists a
    // reference with name='' the same call finds red, unlike a resource, whose empty name gets it
    // skipped.
    EXPECT_EQ(colour(""), 0u);
    EXPECT_FALSE(manager().Allocate_image(nullptr));
    ASSERT_EQ(load("skin.xml", "<skin>"
                               "<r name='R' file='red.png'><i name='Button'/><i name=''/></r>"
                               "<r name='r' file='blue.png'><i name='button'/></r>"
                               "</skin>"),
              0);
    EXPECT_EQ(colour("Button"), red);
    EXPECT_EQ(colour("button"), blue);
    EXPECT_EQ(colour("BUTTON"), 0u);
    EXPECT_EQ(colour(""), red);
    // "R" and "r" are two resources, each with a core of its own.
    EXPECT_NE(manager().AllocResource("R").GetCore(), manager().AllocResource("r").GetCore());
}

TEST_F(ResourceManagerTest, ResourcesThatDoNotDecodeGiveEmptyImages)
{
    m_skin.Write("notes.txt", "not a picture");
    // A file value is always taken as relative, so even a valid absolute path names nothing.
    const std::string absolute = m_skin.Path() + "/red.png";
    // Four ways to fail: no such file, a file that is no picture, no file attribute, and an
    // absolute path. Each resource shares its name with its reference, so one loop can ask for
    // both.
    ASSERT_EQ(load("skin.xml", "<skin>"
                               "<r name='missing' file='missing.png'><i name='missing'/></r>"
                               "<r name='text' file='notes.txt'><i name='text'/></r>"
                               "<r name='nofile'><i name='nofile'/></r>"
                               "<r name='absolute' file='" + absolute + "'><i name='absolute'/></r>"
                               "</skin>"),
              0);
    for (const char* name : {"missing", "text", "nofile", "absolute"})
    {
        EXPECT_FALSE(manager().Allocate_image(name)) << name;
        CZBitmap bitmap = manager().AllocResource(name);
        EXPECT_NE(bitmap.GetCore(), nullptr) << name;  // kept like any other core
        EXPECT_FALSE(bitmap) << name;
    }
}

TEST_F(ResourceManagerTest, FailedDecodeIsNotRetriedUntilItsCoreExpires)
{
    ASSERT_EQ(load("skin.xml", "<skin><r name='late' file='late.png'><i name='late'/></r></skin>"), 0);
    // This first request makes the core and caches the failure. Writing late.png afterwards
    // changes nothing while that core is kept; only after its expiry does a request read the file
    // again and find green.
    EXPECT_EQ(colour("late"), 0u);
    m_skin.Write("late.png", Png_filled(1, 1, green));
    EXPECT_EQ(colour("late"), 0u);
    Expire_resource("late");
    EXPECT_EQ(colour("late"), green);
}
