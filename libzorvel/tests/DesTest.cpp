#include <gtest/gtest.h>

#include <crypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "libzorvel/Utilities/Des.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
std::string Bytes(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

std::string Hex(CDynamicBufferBase<char> buffer)
{
    return CStringUtil::Bin2hex(buffer.Get_data(), buffer.Get_length()).Get_data();
}

std::string From_hex(const char* hex)
{
    return Bytes(CStringUtil::Hex2bin(hex, 0));
}

const std::string fips_key = From_hex("0123456789ABCDEF");
const std::string fips_iv = From_hex("1234567890ABCDEF");
const std::string fips_plain = "Now is the time for all ";

void Set_fips_key(CDes& des, bool with_iv = true)
{
    ASSERT_TRUE(des.Set_key(fips_key.data(), 8));
    if (with_iv)
    {
        ASSERT_TRUE(des.Set_iv(fips_iv.data(), 8));
    }
}
}

TEST(Des, CbcMatchesTheStandardVectorWholeOrInPieces)
{
    const char* cipher = "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6";
    CDes des;
    Set_fips_key(des);
    EXPECT_EQ(Hex(des.Encrypt(fips_plain.data(), 24, true)), cipher);
    // The running IV went back to the configured one: the same message, the same cipher,
    // now fed in pieces that leave partial blocks waiting.
    EXPECT_EQ(Hex(des.Encrypt(fips_plain.data(), 5, false)), "");
    std::string first = Hex(des.Encrypt(fips_plain.data() + 5, 11, false));
    std::string rest = Hex(des.Encrypt(fips_plain.data() + 16, 8, true));
    EXPECT_EQ(first + rest, cipher);

    std::string cipher_bytes = From_hex(cipher);
    EXPECT_EQ(Bytes(des.Decrypt(cipher_bytes.data(), 24, true)), fips_plain);

    // With the default all-zero IV the first block is the plain DES of "Now is t".
    CDes zero_iv;
    Set_fips_key(zero_iv, false);
    EXPECT_EQ(Hex(zero_iv.Encrypt(fips_plain.data(), 8, true)), "3FA40E8A984D4815");
}

TEST(Des, FinalPartialBlockIsCompletedWithZeros)
{
    CDes des;
    Set_fips_key(des);
    CDynamicBufferBase<char> cipher = des.Encrypt("abc", 3, true);
    ASSERT_EQ(cipher.Get_length(), 8u);
    EXPECT_EQ(Bytes(des.Encrypt(nullptr, 0, true)), "");  // nothing left pending
    EXPECT_EQ(Bytes(des.Decrypt(Bytes(cipher).data(), 8, true)), std::string("abc\0\0\0\0\0", 8));
    // Deciphering a cut block reads only the bytes given: the same answer every time.
    std::string cut = Bytes(cipher).substr(0, 5);
    std::string once = Bytes(des.Decrypt(cut.data(), 5, true));
    EXPECT_EQ(once.size(), 8u);
    EXPECT_EQ(Bytes(des.Decrypt(cut.data(), 5, true)), once);
}

namespace
{
// OpenSSL's command line over the same bytes, completed with zeros to whole blocks.
std::string Openssl_des_cbc(const CTempFolder& folder, const std::string& key, const std::string& iv,
                            std::string plain)
{
    plain.append((8 - plain.size() % 8) % 8, '\0');
    Write_file(folder / "plain", plain);
    std::string command = std::string("openssl enc -des-cbc -nopad -provider legacy -provider default -K ") +
                          CStringUtil::Bin2hex(key.data(), 8).Get_data() + " -iv " +
                          CStringUtil::Bin2hex(iv.data(), 8).Get_data() + " -in " + (folder / "plain") + " -out " +
                          (folder / "cipher");
    if (std::system(command.c_str()) != 0)
        return "openssl failed";
    std::ifstream in(folder / "cipher", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pieces of text, split at random, through a stream of calls whose last alone is final.
std::string Stream(CDes& des, bool encrypt, const std::string& text, std::mt19937& random)
{
    std::string out;
    size_t at = 0;
    for (bool final = false; !final;)
    {
        size_t count = std::uniform_int_distribution<size_t>(0, text.size() - at)(random);
        final = at + count == text.size() && random() % 2;
        // A length of 0 would mean a NUL-terminated text: an empty piece is passed as null.
        const char* piece = count ? text.data() + at : nullptr;
        out += Bytes(encrypt ? des.Encrypt(piece, static_cast<unsigned int>(count), final)
                             : des.Decrypt(piece, static_cast<unsigned int>(count), final));
        at += count;
    }
    return out;
}
}

TEST(Des, StreamOfPartialBlocksLeavesTheRestPending)
{
    CDes des;
    des.Set_key("12345678", 8);
    // Ten bytes, not final: one block out, two bytes wait for the next call.
    EXPECT_EQ(des.Encrypt("0123456789", 10, false).Get_length(), 8u);
    EXPECT_EQ(des.Encrypt("abcdefghijklmnopq", 17, false).Get_length(), 16u);
    EXPECT_EQ(des.Encrypt(nullptr, 0, true).Get_length(), 8u);
}

TEST(Des, RandomStreamsMatchOpensslAndDecipherBack)
{
    CTempFolder folder;
    std::mt19937 random(20261214);
    auto bytes = [&](size_t count) {
        std::string text(count, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        return text;
    };
    for (int round = 0; round < 12; ++round)
    {
        std::string key = bytes(8), iv = bytes(8), plain = bytes(random() % 90);
        iv[0] = static_cast<char>(iv[0] | 1);  // an IV starting with 0 is refused
        CDes des;
        ASSERT_TRUE(des.Set_key(key.data(), 8));
        ASSERT_TRUE(des.Set_iv(iv.data(), 8));
        std::string cipher = Stream(des, true, plain, random);
        ASSERT_EQ(cipher, Openssl_des_cbc(folder, key, iv, plain)) << "round " << round;
        std::string padded = plain + std::string((8 - plain.size() % 8) % 8, '\0');
        EXPECT_EQ(Stream(des, false, cipher, random), padded) << "round " << round;
    }
}

TEST(Des, KeysAndIvs)
{
    // A short text key is zero-filled to 8 bytes for the schedule, but kept as given.
    CDes short_key, padded_key;
    ASSERT_TRUE(short_key.Set_key("abc", 0));
    ASSERT_TRUE(padded_key.Set_key("abc\0\0\0\0\0", 8));
    EXPECT_EQ(Bytes(short_key.Get_key(false).Get()), "abc");
    EXPECT_EQ(Bytes(short_key.Encrypt("12345678", 8, true)), Bytes(padded_key.Encrypt("12345678", 8, true)));
    EXPECT_FALSE(short_key.Set_key(nullptr, 8));
    EXPECT_EQ(Bytes(short_key.Get_key(true).Get()), "abc");

    // Refused IVs leave the configured one in place.
    CDes des;
    Set_fips_key(des);
    EXPECT_FALSE(des.Set_iv(nullptr, 8));
    EXPECT_FALSE(des.Set_iv("", 0));
    EXPECT_FALSE(des.Set_iv("\0abcdefg", 8));
    EXPECT_EQ(Hex(des.Encrypt(fips_plain.data(), 24, true)), "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6");
    // A short IV is zero-filled.
    CDes short_iv, padded_iv;
    Set_fips_key(short_iv, false);
    Set_fips_key(padded_iv, false);
    ASSERT_TRUE(short_iv.Set_iv("xy", 0));
    ASSERT_TRUE(padded_iv.Set_iv("xy\0\0\0\0\0\0", 8));
    EXPECT_EQ(Bytes(short_iv.Encrypt("12345678", 8, true)), Bytes(padded_iv.Encrypt("12345678", 8, true)));
}

TEST(Des, GeneratedKeyHasOddParityAndRoundTrips)
{
    CDes des;
    ASSERT_TRUE(des.Generate_key(0, 0));
    std::string key = Bytes(des.Get_key(false).Get());
    ASSERT_EQ(key.size(), 8u);
    for (char byte : key)
        EXPECT_EQ(__builtin_popcount(static_cast<unsigned char>(byte)) % 2, 1);
    CDynamicBufferBase<char> cipher = des.Encrypt(fips_plain.data(), 0, true);
    EXPECT_EQ(Bytes(des.Decrypt(Bytes(cipher).data(), cipher.Get_length(), true)), fips_plain);

    CDes other;
    ASSERT_TRUE(other.Generate_key(0, 0));
    EXPECT_NE(Bytes(other.Get_key(false).Get()), key);
}

TEST(Des, CryptMatchesTheCLibrarysTraditionalHash)
{
    const std::pair<const char*, const char*> cases[] = {
        {"password", "ab"}, {"", "./"},      {"12345678", "Zz"}, {"longer than eight", "09"},
        {"longer t", "09"}, {"\x80\xff", "aZ"}, {"x", "salt"},
    };
    for (const auto& [key, salt] : cases)
    {
        const char* expected = ::crypt(key, salt);
        ASSERT_NE(expected, nullptr) << key;
        char* ours = libzorvel::crypt(key, salt);
        ASSERT_NE(ours, nullptr) << key;
        EXPECT_STREQ(ours, expected) << key << " / " << salt;
        EXPECT_EQ(strlen(ours), 13u);
    }
    // One static answer, overwritten by every call.
    EXPECT_EQ(libzorvel::crypt("a", "ab"), libzorvel::crypt("b", "cd"));
    EXPECT_EQ(libzorvel::crypt(nullptr, "ab"), nullptr);
    EXPECT_EQ(libzorvel::crypt("a", nullptr), nullptr);
    EXPECT_EQ(libzorvel::crypt("a", "a"), nullptr);
}
