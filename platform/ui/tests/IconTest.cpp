/*
 * Checks how icon handles are made, shared, attached to windows and drawn. The suite writes a red
 * and a blue picture and registers them, with an unreadable one, as icons of a module named
 * icon_test; tests then load them through that module's handle. Loaded icons are shared and
 * survive DestroyIcon, while extracted ones belong to the caller and can be destroyed once.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/ui/Gdi.h"
#include "platform/ui/Resource.h"
#include "platform/ui/ShellNotify.h"
#include "platform/ui/Wnd.h"
#include "UiTestSupport.h"

namespace
{
QByteArray png_of(QColor colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so PNG is named here.
    image.save(&buffer, "PNG");
    return bytes;
}

// Icons of one module: 128 held as bytes, 129 read from a file, 130 unreadable.
class IconTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Ui_test_start();
        // The icon table holds bare pointers into these objects, so they are static and outlive
        // this function. The folder is static too, as its directory is removed when the object
        // ends.
        static QByteArray red = png_of(Qt::red, 16);
        static QTemporaryDir folder;
        static std::string file = (folder.path() + "/blue.png").toStdString();
        QImage blue(48, 48, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        blue.save(QString::fromStdString(file));
        static const unsigned char junk[] = {1, 2, 3};
        static const SIconResource icons[] = {
            {128, reinterpret_cast<const unsigned char*>(red.constData()), static_cast<size_t>(red.size())},
            {129, nullptr, 0, file.c_str()},
            {130, junk, sizeof junk},
        };
        // The count must match the rows of the table above.
        static CResourceRegistrar registrar("icon_test", icons, 3);
    }
    void SetUp() override { Ui_test_start(); }
    HMODULE module() { return GetModuleHandleA("icon_test"); }
};
}  // namespace

TEST_F(IconTest, IconsLoadFromBytesAndFilesAndAreShared)
{
    HICON from_bytes = LoadIconA(module(), MAKEINTRESOURCE(128));
    HICON from_file = LoadIconA(module(), MAKEINTRESOURCE(129));
    ASSERT_NE(from_bytes, nullptr);
    ASSERT_NE(from_file, nullptr);
    EXPECT_EQ(LoadIconA(module(), MAKEINTRESOURCE(128)), from_bytes);
    // A shared icon outlives DestroyIcon.
    EXPECT_TRUE(DestroyIcon(from_bytes));
    EXPECT_EQ(LoadIconA(module(), MAKEINTRESOURCE(128)), from_bytes);

    EXPECT_EQ(LoadIconA(module(), MAKEINTRESOURCE(130)), nullptr) << "unreadable picture";
    EXPECT_EQ(LoadIconA(module(), MAKEINTRESOURCE(131)), nullptr) << "no such icon";
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(128)), nullptr) << "another module's icon";
    EXPECT_FALSE(DestroyIcon(nullptr));
}

TEST_F(IconTest, AnExtractedIconIsTheCallersAndIsFreedOnce)
{
    QTemporaryDir folder;
    std::string file = (folder.path() + "/green.png").toStdString();
    QImage green(24, 24, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(QString::fromStdString(file)));

    HICON icon = ExtractIconA(nullptr, file.c_str(), 0);
    ASSERT_NE(icon, nullptr);
    // Extraction keeps the picture's own 24 pixels rather than the 32 of SM_CXICON.
    EXPECT_EQ(Ui_icon_size(icon).cx, 24);
    HICON second = ExtractIconA(nullptr, file.c_str(), 0);
    EXPECT_NE(icon, second) << "each call makes the caller its own icon";
    EXPECT_TRUE(DestroyIcon(second));
    EXPECT_EQ(ExtractIconA(nullptr, (file + ".missing").c_str(), 0), nullptr);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon)) << "already freed";
}

TEST_F(IconTest, SetIconBecomesTheWindowIcon)
{
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, WC_DIALOG, "", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
    HICON icon = LoadIconA(module(), MAKEINTRESOURCE(128));
    // SetIcon returns the icon it replaces. The large and small icons are separate slots, so the
    // second call returns null as well although the large one is already set.
    EXPECT_EQ(window.SetIcon(icon, TRUE), nullptr);
    EXPECT_EQ(window.SetIcon(icon, FALSE), nullptr);
    EXPECT_EQ(window.GetIcon(TRUE), icon);
    EXPECT_FALSE(Widget_of(window.m_hWnd)->windowIcon().isNull());
    EXPECT_EQ(window.SetIcon(nullptr, TRUE), icon);
    window.DestroyWindow();
}

TEST_F(IconTest, DrawIconStretchesToTheIconMetrics)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 40, 40));
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 40, 40, RGB(255, 255, 255));
    // The 16 pixel picture is stretched to 32 from (4, 4), so it covers 4 to 35 in both
    // directions: 35 is red and 36 is still background. Unstretched, it would end at 19.
    ASSERT_TRUE(dc.DrawIcon(4, 4, LoadIconA(module(), MAKEINTRESOURCE(128))));  // 16 x 16 picture
    EXPECT_EQ(dc.GetPixel(3, 3), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(4, 4), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(35, 35), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(36, 36), RGB(255, 255, 255));
    EXPECT_FALSE(dc.DrawIcon(0, 0, nullptr));
    // The bitmap is destroyed before the surface, being declared later, so it must be deselected
    // by then.
    dc.SelectObject(old);
}
