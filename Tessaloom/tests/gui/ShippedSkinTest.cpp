// The shipped skin read through the framework's image manager: every image the windows and
// filter panels ask for decodes, and the window backgrounds read opaque inside their rim.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Tessaloom/tests/SkinNames.h"
#include "libzorvel/ui/image/ZImageManager.h"

TEST(ShippedSkin, EveryNameTheWindowsAskForDecodes)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CZImageManager& images = CZImageManager::Instance();
    ASSERT_EQ(images.LoadResourceInfoFile("skin/skin.xml"), 0);
    for (const std::string& name : skin_names::asked_for_names())
    {
        CZImage image = images.Allocate_image(name.c_str());
        ASSERT_TRUE(static_cast<bool>(image)) << name;
        EXPECT_GT(image.Get_width(), 0u) << name;
        EXPECT_GT(image.Get_height(), 0u) << name;
    }
    for (const char* background : skin_names::backgrounds)
    {
        CZImage image = images.Allocate_image(background);
        EXPECT_EQ(image.Get_pixel(400, 290) >> 24, 0xFFu) << background;
        EXPECT_LT(image.Get_pixel(0, 0) >> 24, 20u) << background;  // the rounded corner is cut
    }
}
