/*
 * Reads files from a temporary folder by the provider's two routes: a buffer with the whole
 * content, and a COM-style stream with its own position. The buffer tests expect an empty result
 * for what cannot be read or is too large, so length zero stands for both failure and an empty
 * file. The stream test walks one object through size, reads, seeks and reference counting, and
 * each step depends on the position or count left by the one before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "libzorvel/Utilities/StreamDataProvider.h"
#include "libzorvel/tests/TempFolder.h"
#include "platform/base/ComTypes.h"

namespace fs = std::filesystem;

namespace
{
std::string Text(CDynamicBuffer buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}
}

TEST(StreamDataProvider, BufferHoldsTheWholeFileOrNothing)
{
    CTempFolder temp;
    // The explicit length of 6 keeps the bytes after the embedded null, which a plain literal
    // would lose.
    std::string binary("a\0b\r\n\xFF", 6);
    std::string large;
    for (int i = 0; large.size() < 3 * 1024 * 1024 + 7; ++i)  // several read chunks
        large += std::to_string(i) + ',';
    Write_file(temp / "empty", "");
    Write_file(temp / "binary", binary);
    Write_file(temp / "large", large);
    fs::create_directory(temp / "folder");

    // The folder and the missing file must look like the empty one. The path with a backslash must
    // reach the same file as the one with a slash.
    struct SCase
    {
        std::string path;
        std::string content;
    } cases[] = {
        {temp / "empty", ""},
        {temp / "missing", ""},
        {temp / "folder", ""},
        {temp / "binary", binary},
        {temp.Path() + "\\binary", binary},
        {temp / "large", large},
    };
    CStreamDataProvider provider("");
    for (const SCase& c : cases)
        EXPECT_TRUE(Text(provider.Get_buffer(c.path.c_str())) == c.content) << c.path;
}

TEST(StreamDataProvider, FileBeyondTheBufferRangeGivesAnEmptyBuffer)
{
    CTempFolder temp;
    const std::string huge = temp / "huge";
    Write_file(huge, "");
    // The size is 4294967297, which would wrap to 1 in 32 bits; a length of 0 therefore shows that
    // the file was refused and not cut short.
    fs::resize_file(huge, (1ull << 32) + 1);  // sparse: takes no room
    CStreamDataProvider provider("");
    EXPECT_EQ(provider.Get_buffer(huge.c_str()).Get_length(), 0u);
}

TEST(StreamDataProvider, StreamReadsSeeksAndReportsItsSize)
{
    CTempFolder temp;
    const std::string path = temp / "data";
    Write_file(path, "0123456789");
    CStreamDataProvider provider(nullptr);
    EXPECT_EQ(provider.Get_stream((temp / "missing").c_str()), nullptr);

    IStream* stream = provider.Get_stream(path.c_str());
    ASSERT_NE(stream, nullptr);

    STATSTG statistics = {};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    ASSERT_EQ(stream->Stat(&statistics, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(statistics.cbSize.QuadPart, 10u);

    char data[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(data, 4, &read), S_OK);
    EXPECT_EQ(std::string(data, read), "0123");

    LARGE_INTEGER move;
    // Three bytes back from the end of ten is position 7, which leaves "789" for the next read.
    move.QuadPart = -3;
    ULARGE_INTEGER position;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 7u);
    EXPECT_EQ(stream->Read(data, sizeof data, &read), S_FALSE);  // the file ends first
    EXPECT_EQ(std::string(data, read), "789");
    // A position before the start of the file must be refused; the null last argument says the new
    // position is not wanted.
    move.QuadPart = -1;
    EXPECT_TRUE(FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr)));

    // Every interface of the stream is the one object, with one count.
    void* other = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_IUnknown, &other), S_OK);
    EXPECT_EQ(other, static_cast<void*>(stream));
    const IID unknown_iid = {0x12345678, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(stream->QueryInterface(unknown_iid, &other), E_NOINTERFACE);
    // The successful query added a second reference and the failed one added none, so the two
    // releases return 1 and then 0, ending the stream.
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(stream->Release(), 0u);
}
