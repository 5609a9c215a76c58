// Image files decoded into premultiplied top-down sections, and the failures told apart.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "platform/base/WinError.h"
#include "platform/ui/WinCodec.h"
#include "platform/ui/WinGdi.h"
#include "UiTestSupport.h"

namespace
{
// Writes small image files into a temporary folder, decodes them with Decode_image_file and reads
// the pixels straight from the bitmap's memory. The pictures are built in memory by png_of and
// two_frame_icon, so no sample files are needed. Successful decodes land in m_bitmap, which
// TearDown deletes; the failure test uses a handle of its own and expects it to come back null.
class WinCodecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ui_test_start();
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_TRUE(m_folder.isValid());
    }
    void TearDown() override
    {
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }

    std::string path(const char* name) const { return m_folder.filePath(name).toStdString(); }

    void write(const char* name, const QByteArray& bytes) const
    {
        // The file is closed when this object goes out of scope, so its bytes are on disk before
        // the test decodes it.
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    uint32_t pixel(int x, int y) const
    {
        BITMAP bm{};
        GetObjectA(m_bitmap, sizeof(bm), &bm);
        // The row length is in bytes, hence the division by 4. In a picture 3 pixels wide it is
        // 12, so pixel(2, 1) reads word 3 * 1 + 2 = 5. Coordinates are not checked and must lie
        // inside the bitmap.
        return static_cast<const uint32_t*>(bm.bmBits)[bm.bmWidthBytes / 4 * y + x];
    }

    QTemporaryDir m_folder;
    HBITMAP m_bitmap = nullptr;
};

QByteArray png_of(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two PNG pictures in one icon file: the first is red, the second blue.
QByteArray two_frame_icon()
{
    QImage red(2, 2, QImage::Format_ARGB32), blue(2, 2, QImage::Format_ARGB32);
    red.fill(0xFFFF0000u);
    blue.fill(0xFF0000FFu);
    const QByteArray frames[] = {png_of(red), png_of(blue)};
    // The explicit length is needed because the literal contains zero bytes, the first of which
    // would otherwise end it.
    QByteArray file("\0\0\1\0\2\0", 6);
    // Picture data starts after the 6 header bytes and two entries of 16, at 38; the second
    // picture starts at 38 plus the size of the first.
    quint32 offset = 6 + 2 * 16;
    for (const QByteArray& frame : frames)
    {
        char entry[16] = {2, 2, 0, 0, 1, 0, 32, 0};
        quint32 size = static_cast<quint32>(frame.size());
        std::memcpy(entry + 8, &size, 4);
        std::memcpy(entry + 12, &offset, 4);
        file.append(entry, 16);
        offset += size;
    }
    return file + frames[0] + frames[1];
}
}

TEST_F(WinCodecTest, PngDecodesIntoATopDownPremultipliedSection)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the test later expects an untouched one to be 0.
    image.fill(0u);
    image.setPixel(0, 0, 0xFFFF0000u);  // opaque red
    image.setPixel(1, 0, 0x80FFFFFFu);  // half-transparent white
    image.setPixel(2, 1, 0xFF00FF00u);  // opaque green, bottom row
    write("a.png", png_of(image));

    ASSERT_EQ(Decode_image_file(path("a.png").c_str(), &m_bitmap), S_OK);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(m_bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u);
    // Each colour channel is multiplied by alpha: 255 * 128 / 255 = 128, or 0x80.
    EXPECT_EQ(pixel(1, 0), 0x80808080u);
    // Green was set in the bottom row; a bottom-up section would show it at y = 0 instead.
    EXPECT_EQ(pixel(2, 1), 0xFF00FF00u);
    EXPECT_EQ(pixel(0, 1), 0u);
}

TEST_F(WinCodecTest, ImageWithoutAlphaArrivesOpaqueAndBackslashesSeparate)
{
    QImage image(1, 1, QImage::Format_RGB888);
    image.setPixel(0, 0, qRgb(0x10, 0x20, 0x30));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("sub"));
    write("sub/rgb.png", png_of(image));
    // Only the last separator is a backslash, so the path mixes both kinds.
    std::string windows_path = path("sub") + "\\rgb.png";
    ASSERT_EQ(Decode_image_file(windows_path.c_str(), &m_bitmap), S_OK);
    EXPECT_EQ(pixel(0, 0), 0xFF102030u);
}

TEST_F(WinCodecTest, FileWithSeveralFramesYieldsItsFirst)
{
    write("two.ico", two_frame_icon());
    ASSERT_EQ(Decode_image_file(path("two.ico").c_str(), &m_bitmap), S_OK);
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u);
}

TEST_F(WinCodecTest, FailuresLeaveNoBitmapAndSayWhy)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(0xFF123456u);
    // 60 bytes keep the PNG signature and header chunk but not the whole picture, so the format is
    // recognised and decoding fails. That separates this case from files of no known format.
    write("cut.png", png_of(image).left(60));
    write("notes.txt", "not a picture at all");
    write("empty.png", QByteArray());
    const struct
    {
        std::string path;
        HRESULT expected;
    } cases[] = {
        {path("missing.png"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {path("notes.txt"), WINCODEC_ERR_COMPONENTNOTFOUND},
        {path("empty.png"), WINCODEC_ERR_COMPONENTNOTFOUND},
        {path("cut.png"), WINCODEC_ERR_BADIMAGE},
    };
    for (const auto& c : cases)
    {
        // Starts as a non-null dummy, so the null check proves that the call itself cleared the
        // handle.
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
        EXPECT_EQ(Decode_image_file(c.path.c_str(), &bitmap), c.expected) << c.path;
        EXPECT_EQ(bitmap, nullptr) << c.path;
    }
}
