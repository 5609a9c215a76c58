#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libzorvel/Utilities/Sha1.h"
#include "libzorvel/Utilities/StringUtil.h"

// Run twice under ctest: on the processor's SHA extensions where it has them and, prefixed
// "portable.", with ZORVEL_SHA1_IMPL=portable.

namespace
{
std::string Hex(const char* digest)
{
    return CStringUtil::Bin2hex(digest, CSha1::hash_size).Get_data();
}

// Digest of the message given in pieces of the sizes listed, over and over.
std::string Digest_in_pieces(const std::string& message, std::initializer_list<size_t> sizes)
{
    CSha1 sha;
    size_t at = 0;
    while (at < message.size())
        for (size_t size : sizes)
        {
            size_t n = std::min(size, message.size() - at);
            EXPECT_EQ(sha.Input(message.data() + at, static_cast<unsigned>(n)), SHA1_SUCCESS);
            at += n;
        }
    char digest[CSha1::hash_size];
    EXPECT_EQ(sha.Result(digest), SHA1_SUCCESS);
    return Hex(digest);
}
}

TEST(Sha1, StandardVectorsWholeAndInPieces)
{
    std::string rfc_test_4;
    for (int i = 0; i < 80; ++i)
        rfc_test_4 += "01234567";
    struct SCase
    {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {rfc_test_4, "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
        // 55 and 56 bytes: the length still fits the last block, and just does not.
        {std::string(55, 'x'), "CEF734BA81A024479E09EB5A75B6DDAE62E6ABF1"},
        {std::string(56, 'x'), "901305367C259952F4E7AF8323F480D59F81335B"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.message.substr(0, 60));
        CSha1 sha;
        char digest[CSha1::hash_size];
        ASSERT_EQ(sha.Result(c.message.data(), static_cast<unsigned>(c.message.size()), digest), SHA1_SUCCESS);
        EXPECT_EQ(Hex(digest), c.digest);
        EXPECT_EQ(Digest_in_pieces(c.message, {1, 63, 64, 65, 1000}), c.digest);
    }
}

TEST(Sha1, ResultResetsSoTheObjectDigestsMessageAfterMessage)
{
    CSha1 sha;
    char digest[CSha1::hash_size];
    ASSERT_EQ(sha.Input("ab", 2), SHA1_SUCCESS);
    ASSERT_EQ(sha.Result("c", 1, digest), SHA1_SUCCESS);
    EXPECT_EQ(Hex(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    ASSERT_EQ(sha.Result(digest), SHA1_SUCCESS);
    EXPECT_EQ(Hex(digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1, ContextCodesFollowTheRfcScheme)
{
    CSha1 context;
    char digest[CSha1::hash_size];
    EXPECT_EQ(Sha1_input(&context, nullptr, 0), SHA1_SUCCESS);
    EXPECT_EQ(Sha1_input(&context, nullptr, 1), SHA1_NULL);
    EXPECT_EQ(Sha1_input(nullptr, "a", 1), SHA1_NULL);
    EXPECT_EQ(Sha1_result(&context, nullptr), SHA1_NULL);

    ASSERT_EQ(Sha1_input(&context, "abc", 3), SHA1_SUCCESS);
    ASSERT_EQ(Sha1_result(&context, digest), SHA1_SUCCESS);
    // The computed result can be read again, but input after it corrupts the context
    // until it is reset.
    char again[CSha1::hash_size];
    ASSERT_EQ(Sha1_result(&context, again), SHA1_SUCCESS);
    EXPECT_EQ(memcmp(digest, again, sizeof digest), 0);
    EXPECT_EQ(Sha1_input(&context, "d", 1), SHA1_STATE_ERROR);
    EXPECT_EQ(Sha1_result(&context, again), SHA1_STATE_ERROR);

    // A failed input leaves the digest unwritten and the error in place; Result's reset
    // then clears it.
    char untouched[CSha1::hash_size];
    memset(untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(context.Result("e", 1, untouched), SHA1_STATE_ERROR);
    EXPECT_EQ(untouched[0], 0x5A);
    EXPECT_EQ(context.Result(untouched), SHA1_STATE_ERROR);
    EXPECT_EQ(context.Result("abc", 3, untouched), SHA1_SUCCESS);
    EXPECT_EQ(memcmp(digest, untouched, sizeof digest), 0);
}
