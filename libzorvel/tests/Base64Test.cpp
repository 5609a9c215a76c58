#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>

#include "libzorvel/Utilities/Base64.h"

namespace
{
std::string Text(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

std::string Encode(const std::string& data)
{
    return Text(CBase64::Encode(data.data(), static_cast<unsigned>(data.size())));
}

std::string Decode(const std::string& text)
{
    return Text(CBase64::Decode(text.data(), static_cast<unsigned>(text.size())));
}
}

TEST(Base64, RfcVectorsBothWays)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [data, text] : vectors)
    {
        SCOPED_TRACE(data);
        EXPECT_EQ(Encode(data), text);
        EXPECT_EQ(Text(CBase64::Encode(data, 0)), text);  // up to the NUL
        EXPECT_EQ(Decode(text), data);
        EXPECT_EQ(Text(CBase64::Decode(text, 0)), data);
    }
    EXPECT_EQ(Text(CBase64::Encode("", 0)), "");
    EXPECT_EQ(Text(CBase64::Encode(nullptr, 3)), "");
    EXPECT_EQ(Text(CBase64::Decode(nullptr, 3)), "");
}

TEST(Base64, EveryByteValueRoundTripsAtEveryTailLength)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (size_t length : {0u, 1u, 2u, 3u, 254u, 255u, 256u})
    {
        std::string data = all.substr(256 - length);  // ends in 0xFF: every bit of the tail set
        std::string text = Encode(data);
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), data) << length;
    }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYg", "foob"},          // no pad characters
        {"Zm9v Zm9v", "foo"},        // white space ends it
        {"Zm9v\r\nZm9v", "foo"},     // so does a line break
        {"Zm8=Zm9v", "fo"},          // nothing after a pad is looked at
        {"Zm9vY", "foo"},            // a single leftover character gives nothing
        {"Z", ""},
        {"=Zm9v", ""},
        {"\xff\xfe", ""},
        {"Zm-9v", "f"},              // the URL-safe alphabet is not this one
        {std::string("Zm9v\0Zm9v", 9), "foo"},
    };
    for (const auto& [text, data] : cases)
        EXPECT_EQ(Decode(text), data) << text;
    // An explicit length is a bound: nothing past it is read.
    EXPECT_EQ(Text(CBase64::Decode("Zm9vYmFy", 4)), "foo");
}

TEST(Base64, TextTooLongForABufferIsRefused)
{
    // 3.3 GB of zero pages that are never touched unless the encoder reads them: their
    // text would be 4.4 GB, more than a buffer's 32-bit length holds.
    const size_t size = 3'300'000'000u;
    void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    EXPECT_EQ(CBase64::Encode(static_cast<const char*>(zeros), static_cast<unsigned>(size)).Get_length(), 0u);
    munmap(zeros, size);
}
