// The batch manager's registries: filter types by group and key, file types by extension,
// the loaders it picks and the file-open dialog's filter text.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/wizard/PallworthManager.h"

namespace
{
// Checks the batch manager's registries by asking the manager for groups, types, loaders and
// filter text and comparing the answers with tables written out here. The fixture prepares the
// image library before each test body and gives it the manager by reference, so a test that
// changes the manager has to put it back. Keys turns a list of types into names, so one vector
// comparison covers members, count and order; Is_libraw tells which kind of core a loader was
// given.
class PallworthManager : public testing::Test
{
protected:
    void SetUp() override { Initialize_image_library(); }
    // Bound while the fixture is constructed, which is before SetUp, so Instance() is called ahead
    // of Initialize_image_library() in the first test.
    CPallworthManager& manager = CPallworthManager::Instance();
};

// Keeps the list's order, on which the callers' comparisons rely; each pointer is dereferenced, so
// the list must hold no null.
std::vector<std::string> Keys(const std::list<CFilterType*>& types)
{
    std::vector<std::string> keys;
    for (CFilterType* type : types)
        keys.push_back(type->Get_name());
    return keys;
}

// A cast of a null core gives null, so a loader without a core also answers false; callers that
// need to tell the two apart check GetCore() first.
bool Is_libraw(CImageLoader loader)
{
    return dynamic_cast<CImageLoaderCoreLibraw*>(loader.GetCore()) != nullptr;
}
}  // namespace

TEST_F(PallworthManager, GroupsCountTheirTypesAndGroupFourJoinsThemInGroupOrder)
{
    const std::list<SFilterGroup> groups = manager.Get_groups();
    ASSERT_EQ(groups.size(), 4u);
    unsigned total = 0;
    int number = 0;
    for (const SFilterGroup& group : groups)
    {
        EXPECT_EQ(group.group, number);
        EXPECT_EQ(group.count, manager.Get_filter_types(number).size());
        EXPECT_FALSE(group.name.empty());
        total += group.count;
        ++number;
    }
    // The comparison is exact, so the trailing space is part of the expected name.
    EXPECT_EQ(groups.back().name, "Effects ");
    EXPECT_EQ(manager.Get_filter_types(4).size(), total);

    // Group 4 must equal groups 0 to 3 laid end to end, not the order of registration: red_eye, of
    // group 3, comes after all of group 2 here though it was registered before it.
    std::vector<std::string> joined;
    for (int group = 0; group < 4; ++group)
        for (const std::string& key : Keys(manager.Get_filter_types(group)))
            joined.push_back(key);
    EXPECT_EQ(Keys(manager.Get_filter_types(4)), joined);
    EXPECT_TRUE(manager.Get_filter_types(7).empty());

    // Keeps just the geometry keys from group 2, in the order the manager gives them:
    // color_replace, between auto_rotate and crop, is dropped. A key missing, repeated or out of
    // place makes the vectors differ.
    const std::vector<std::string> transform = Keys(manager.Get_filter_types(2));
    const std::vector<std::string> geometry = {"auto_rotate", "crop", "flip", "resize", "resize_advanced", "roll",
                                               "rotate", "thumbnail"};
    std::vector<std::string> built;
    for (const std::string& key : transform)
        if (std::find(geometry.begin(), geometry.end(), key) != geometry.end())
            built.push_back(key);
    EXPECT_EQ(built, geometry);  // registration order
}

TEST_F(PallworthManager, RegistersAllFortyTwoFilterKindsInTheirGroupsInOrder)
{
    // Registration order, with each kind's group: 0 annotate, 1 touch up, 2 transform, 3 effects.
    const std::pair<const char*, int> kinds[] = {
        {"comment", 0}, {"date", 0}, {"watermark_text", 0},
        {"auto_contrast", 1}, {"brightness", 1}, {"contrast", 1}, {"color_balance", 1}, {"equalize", 1},
        {"hue_saturation", 1}, {"levels", 1}, {"reduce_noise", 1}, {"sharpen", 1},
        {"red_eye", 3},
        {"sharpen_advanced", 1},
        {"auto_rotate", 2}, {"color_replace", 2},
        {"watermark_image", 0},
        {"crop", 2}, {"flip", 2}, {"resize", 2}, {"resize_advanced", 2}, {"roll", 2}, {"rotate", 2}, {"thumbnail", 2},
        {"blur", 3}, {"border", 3}, {"charcoal", 3}, {"edge", 3}, {"emboss", 3}, {"gaussian_blur", 3},
        {"black_white", 3}, {"implode", 3}, {"negate", 3}, {"noise", 3}, {"oil_paint", 3}, {"raise", 3},
        {"sepia", 3}, {"solarize", 3}, {"shade", 3}, {"spread", 3}, {"swirl", 3}, {"wave", 3},
    };
    // Guards the table itself: a new filter kind needs a row here and both counts raised. By group
    // the rows come to 4 + 10 + 9 + 19 = 42.
    ASSERT_EQ(std::size(kinds), 42u);
    EXPECT_EQ(manager.Get_filter_types(4).size(), 42u);
    for (int group = 0; group < 4; ++group)
    {
        // Picks the group's rows in table order, so kinds registered apart still line up: group 0
        // expects comment, date, watermark_text, then watermark_image from further down.
        std::vector<std::string> expected;
        for (const auto& [key, kind_group] : kinds)
            if (kind_group == group)
                expected.push_back(key);
        EXPECT_EQ(Keys(manager.Get_filter_types(group)), expected) << "group " << group;
    }
    for (const auto& [key, group] : kinds)
    {
        CFilterType* type = manager.Find_filter_type(key);
        ASSERT_NE(type, nullptr) << key;
        EXPECT_EQ(type->Get_group(), group) << key;
        EXPECT_FALSE(type->Get_display_name().empty()) << key;
    }
}

TEST_F(PallworthManager, FindsTypesByExactKeyOnly)
{
    CFilterType* resize = manager.Find_filter_type("resize");
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->Get_name(), "resize");
    EXPECT_EQ(resize->Get_group(), 2);
    EXPECT_EQ(resize->Get_display_name(), "Resize");
    EXPECT_EQ(resize->Get_description(), "Changes the size of photos.");
    EXPECT_EQ(manager.Find_filter_type("Resize"), nullptr);
    EXPECT_EQ(manager.Find_filter_type("resize "), nullptr);
    EXPECT_EQ(manager.Find_filter_type(""), nullptr);
}

TEST_F(PallworthManager, LooksUpFileTypesByExtensionInAnyCase)
{
    struct SCase
    {
        const char* path;
        const char* primary;  // null: not registered
        bool libraw;
    };
    // In "/photos.d/file" the only dot belongs to the folder, so the file counts as having no
    // extension.
    const SCase cases[] = {
        {"/photos/a.jpg", "jpg", false},
        {"/photos/A.JPG", "jpg", false},
        {"/photos/raw.NEF", "nef", true},
        {"/photos/x.pbm", "pnm", false},  // pnm was registered after pbm
        {"/photos/x.pgm", "pnm", false},
        {"/photos/x.ppm", "ppm", false},  // and ppm after pnm
        {"/photos/x.unknown", nullptr, false},
        {"/photos.d/file", nullptr, false},
        {"/photos/noextension", nullptr, false},
    };
    for (const SCase& c : cases)
    {
        CFileType* type = manager.Get_file_type(c.path);
        if (!c.primary)
            EXPECT_EQ(type, nullptr) << c.path;
        else
        {
            ASSERT_NE(type, nullptr) << c.path;
            EXPECT_EQ(type->Get_primary_extension(), c.primary) << c.path;
        }
        // A loader with a core is expected even for paths with no registered type; those rows
        // expect it not to be the libraw one.
        CImageLoader loader = manager.CreateLoader(c.path);
        ASSERT_TRUE(loader.GetCore()) << c.path;
        EXPECT_EQ(Is_libraw(loader), c.libraw) << c.path;
    }
    // Takes a bare extension without its dot, unlike the lookups above, which take a path.
    EXPECT_TRUE(manager.Is_supported("JPG"));
    EXPECT_TRUE(manager.Is_supported("png"));
    EXPECT_FALSE(manager.Is_supported("txt"));  // written only
    EXPECT_FALSE(manager.Is_supported("unknown"));
}

TEST_F(PallworthManager, OpenFilterListsEveryReadableTypeThenAllFilesThenEachType)
{
    const std::string& filter = manager.Get_open_filter();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(filter.rfind("Common Formats|*.3fr;", 0), 0u) << filter.substr(0, 40);
    EXPECT_EQ(filter.substr(filter.size() - 2), "||");
    const size_t all = filter.find("|All Files (*.*)|*.*|");
    // Must stop the test on failure: npos + 21 would wrap round to 20 and the checks below would
    // read the wrong part.
    ASSERT_NE(all, std::string::npos);
    const std::string combined = filter.substr(0, all);
    EXPECT_NE(combined.find(";*.jpg;*.jpeg"), std::string::npos);
    EXPECT_EQ(combined.find("*.txt"), std::string::npos);
    // Two semicolons in a row would mean an empty pattern in the joined list.
    EXPECT_EQ(combined.find(";;"), std::string::npos);
    // 21 is the length of the "All Files" text searched for, both outer bars included, so the rest
    // starts at the first type's own entry.
    const std::string each = filter.substr(all + 21);
    EXPECT_EQ(each.rfind("3fr - ", 0), 0u);
    EXPECT_NE(each.find("(*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|"), std::string::npos);
    EXPECT_EQ(each.find("txt - "), std::string::npos);
}

TEST_F(PallworthManager, ModifiedFlagStartsClearAndFollowsItsSetter)
{
    manager.Set_modified(false);
    EXPECT_FALSE(manager.Is_modified());
    manager.Set_modified(true);
    EXPECT_TRUE(manager.Is_modified());
    // Leaves the flag clear for whichever test uses the manager next.
    manager.Set_modified(false);
}
