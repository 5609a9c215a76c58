/*
 * Checks the key holder: when two keys share one buffer, how a key is fitted to a fixed size, how
 * keys compare, and that secret material is marked for wiping. Sharing matters most, because
 * setting a key changes the buffer in place and every holder of that buffer sees it.
 */
#include <gtest/gtest.h>

#include <string>

#include "libzorvel/Utilities/CryptoKey.h"
#include "libzorvel/Utilities/Des.h"

namespace
{
std::string Bytes(const CCryptoKey& key)
{
    CDynamicBufferBase<char> buffer = key.Get();
    return std::string(buffer.Get_data(), buffer.Get_length());
}
}

TEST(CryptoKey, ConstructionCopiesOrSharesTheBuffer)
{
    // Length 0 reads up to the NUL, while an explicit length keeps a NUL inside the key. A null
    // pointer gives an empty key whatever the length, and a bare number gives that many zero
    // bytes.
    EXPECT_EQ(Bytes(CCryptoKey("abc", 0)), "abc");
    EXPECT_EQ(Bytes(CCryptoKey("a\0c", 3)), std::string("a\0c", 3));
    EXPECT_EQ(Bytes(CCryptoKey(nullptr, 4)), "");
    EXPECT_EQ(Bytes(CCryptoKey(3u)), std::string(3, '\0'));

    CCryptoKey original("abc", 0);
    CCryptoKey copy(original);  // bytes of its own
    CCryptoKey assigned(1u);
    assigned = original;        // the same buffer
    CCryptoKey wrapped(original.Get());
    // Writes into the shared buffer: the assigned and wrapped keys turn to "xyz", while the copy
    // keeps "abc".
    original.Set("xyz", 0);
    EXPECT_EQ(Bytes(copy), "abc");
    EXPECT_EQ(Bytes(assigned), "xyz");
    EXPECT_EQ(Bytes(wrapped), "xyz");
    original.Set(nullptr, 0);
    EXPECT_EQ(Bytes(assigned), "");
}

TEST(CryptoKey, FillCutsOrPadsWithZeros)
{
    CCryptoKey key("abc", 0);
    // Size 0 stands for the key's own length, so 3 bytes are written. Size 2 cuts the key, and
    // size 8 adds five zeros.
    struct SCase
    {
        unsigned int size;
        std::string expected;
    } cases[] = {
        {0, "abc"},
        {2, "ab"},
        {3, "abc"},
        {8, std::string("abc\0\0\0\0\0", 8)},
    };
    for (const SCase& c : cases)
    {
        // Ten bytes leave room after the largest case of 8, so the byte just past the end can show
        // an overrun.
        char out[10];
        memset(out, 'X', sizeof out);
        key.Fill(out, c.size);
        EXPECT_EQ(std::string(out, c.expected.size()), c.expected) << c.size;
        EXPECT_EQ(out[c.expected.size()], 'X') << "wrote past " << c.size;
    }
}

TEST(CryptoKey, InequalityByBufferThenBytes)
{
    CCryptoKey key("abc", 0);
    CCryptoKey shared(key.Get());
    EXPECT_FALSE(key != shared);
    EXPECT_FALSE(key != CCryptoKey("abc", 3));  // same bytes, another buffer
    EXPECT_TRUE(key != CCryptoKey("abd", 0));
    // A prefix is not equal in either direction, so the lengths have to count as well as the
    // bytes.
    EXPECT_TRUE(key != CCryptoKey("ab", 0));
    EXPECT_TRUE(key != CCryptoKey("abcd", 0));
    EXPECT_FALSE(CCryptoKey(0u) != CCryptoKey(nullptr, 0));
}

TEST(CryptoKey, KeysAndDecipheredTextAreZeroedWhenReleased)
{
    CCryptoKey key("12345678", 8);
    CCryptoKey copy(key);
    EXPECT_TRUE(key.Get().GetCore()->Is_sensitive());
    // The copy has a buffer of its own, so the mark must be set on it too and not only on the
    // source.
    EXPECT_TRUE(copy.Get().GetCore()->Is_sensitive());

    CDes des;
    des.Set_key("12345678", 8);
    // Sixteen bytes are two whole blocks, so no zero filling is added and the deciphered text
    // compares exactly.
    CDynamicBufferBase<char> cipher = des.Encrypt("0123456789abcdef", 16, true);
    CDynamicBufferBase<char> plain = des.Decrypt(cipher.Get_data(), cipher.Get_length(), true);
    EXPECT_EQ(std::string(plain.Get_data(), plain.Get_length()), "0123456789abcdef");
    // Deciphered text is as secret as the key, so its buffer carries the same mark.
    EXPECT_TRUE(plain.GetCore()->Is_sensitive());
}
