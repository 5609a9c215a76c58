#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "libzorvel/Utilities/CryptoManager.h"
#include "libzorvel/Utilities/Rsa.h"

namespace
{
std::string Bytes(CDynamicBufferBase<char> buffer)
{
    return std::string(buffer.Get_data(), buffer.Get_length());
}

std::string Key_text(ICrypt& crypt, bool public_form)
{
    return Bytes(crypt.Get_key(public_form).Get());
}

// ASCII text, so every block's value lies below a modulus whose top bit is set.
std::string Message(size_t size)
{
    std::string message;
    while (message.size() < size)
        message += "raw RSA over blocks of the modulus size; ";
    return message.substr(0, size);
}

class Rsa : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(full.Generate_key(1024, 65537)); }

    CRsa full;
    static constexpr unsigned int k = 128;
};
}

TEST_F(Rsa, KeyTextHoldsEightCommaTerminatedFields)
{
    std::string public_text = Key_text(full, true);
    ASSERT_GE(public_text.size(), 7u);
    EXPECT_EQ(std::count(public_text.begin(), public_text.end(), ','), 8);
    EXPECT_EQ(public_text.substr(public_text.size() - 14), ",010001,,,,,,,");
    EXPECT_EQ(public_text.find_first_of("abcdef"), std::string::npos);  // upper case

    std::string private_text = Key_text(full, false);
    EXPECT_EQ(private_text.compare(0, public_text.size() - 6, public_text, 0, public_text.size() - 6), 0);
    EXPECT_EQ(private_text.find(",,"), std::string::npos);
    EXPECT_EQ(private_text.back(), ',');

    // The text carries the whole key: a copy ciphers exactly as the original.
    CRsa copy;
    ASSERT_TRUE(copy.Set_key(private_text.c_str(), 0));
    EXPECT_EQ(Key_text(copy, false), private_text);
    std::string message = Message(k);
    EXPECT_EQ(Bytes(copy.Encrypt(message.data(), k, true)), Bytes(full.Encrypt(message.data(), k, true)));
}

TEST_F(Rsa, RoundTripsBetweenThePrivateAndThePublicKey)
{
    CRsa public_key;
    ASSERT_TRUE(public_key.Set_key(Key_text(full, true).c_str(), 0));

    // Three blocks and a bit, fed in pieces; the last partial block is zero-completed.
    std::string message = Message(3 * k + 10);
    std::string expected = message + std::string(k - 10, '\0');
    struct SDirection
    {
        const char* name;
        CRsa& encryptor;
        CRsa& decryptor;
    } directions[] = {{"sign and check", full, public_key}, {"encrypt and decrypt", public_key, full}};
    for (const SDirection& d : directions)
    {
        SCOPED_TRACE(d.name);
        std::string cipher = Bytes(d.encryptor.Encrypt(message.data(), 100, false));
        EXPECT_TRUE(cipher.empty());  // less than a block so far
        cipher += Bytes(d.encryptor.Encrypt(message.data() + 100, 200, false));
        EXPECT_EQ(cipher.size(), 2 * k);
        cipher += Bytes(d.encryptor.Encrypt(message.data() + 300, static_cast<unsigned>(message.size() - 300), true));
        ASSERT_EQ(cipher.size(), 4 * k);
        EXPECT_NE(cipher.substr(0, k), message.substr(0, k));
        EXPECT_EQ(Bytes(d.decryptor.Decrypt(cipher.data(), static_cast<unsigned>(cipher.size()), true)), expected);
    }
    // Signing with the private key is not encrypting with the public one.
    std::string block = message.substr(0, k);
    EXPECT_NE(Bytes(full.Encrypt(block.data(), k, true)), Bytes(public_key.Encrypt(block.data(), k, true)));

    // A key with d alone, without factors or CRT values, still does the private operation.
    std::string private_text = Key_text(full, false);
    size_t third_comma = private_text.find(',', private_text.find(',', private_text.find(',') + 1) + 1);
    CRsa d_only;
    ASSERT_TRUE(d_only.Set_key((private_text.substr(0, third_comma + 1) + ",,,,,").c_str(), 0));
    EXPECT_EQ(Bytes(d_only.Encrypt(block.data(), k, true)), Bytes(full.Encrypt(block.data(), k, true)));
}

TEST_F(Rsa, RefusedKeyTextsKeepTheOldKey)
{
    std::string public_text = Key_text(full, true);
    std::string n = public_text.substr(0, public_text.find(','));
    const std::string refused[] = {
        ",010001,,,,,,,",                 // no modulus
        n + ",,,,,,,,",                   // no exponent
        "ABC,",                           // one comma
        n + ",010001,,,,,,",              // seven commas
        n + ",010001,XYZ,,,,,,",          // a field without a leading digit
        n + ",-10001,,,,,,,",             // nor a sign
        "",
    };
    CRsa rsa;
    ASSERT_TRUE(rsa.Set_key(public_text.c_str(), 0));
    for (const std::string& text : refused)
    {
        EXPECT_FALSE(rsa.Set_key(text.c_str(), 0)) << text;
        EXPECT_EQ(Key_text(rsa, true), public_text) << text;
    }
    EXPECT_FALSE(rsa.Set_key(nullptr, 0));
    EXPECT_FALSE(rsa.Set_iv("iv", 0));
    // Leading digits count and the rest of a field is ignored, as is all after the eighth comma.
    ASSERT_TRUE(rsa.Set_key((n + "junk,10001,,,,,,,trailing").c_str(), 0));
    EXPECT_EQ(Key_text(rsa, true), n + ",010001,,,,,,,");
    // An explicit length cuts the text.
    EXPECT_FALSE(rsa.Set_key(public_text.c_str(), static_cast<unsigned>(public_text.size() - 1)));

    EXPECT_FALSE(rsa.Generate_key(1024, 2));  // an even exponent
    EXPECT_EQ(Key_text(rsa, true), n + ",010001,,,,,,,");
}

TEST_F(Rsa, WithoutAKeyOrOnARefusedBlockTheResultIsEmpty)
{
    CRsa no_key;
    EXPECT_EQ(Bytes(no_key.Get_key(true).Get()), "");
    EXPECT_EQ(Bytes(no_key.Encrypt("abc", 3, true)), "");
    EXPECT_EQ(Bytes(no_key.Decrypt("abc", 3, true)), "");

    // All ones is above any modulus of this size: the block is refused, and what was
    // pending goes with it.
    std::string too_big(k, '\xff');
    EXPECT_EQ(Bytes(full.Encrypt(too_big.data(), k - 1, false)), "");
    EXPECT_EQ(Bytes(full.Encrypt(too_big.data(), 1, true)), "");
    std::string message = Message(k);
    EXPECT_EQ(full.Encrypt(message.data(), k, true).Get_length(), k);
}

TEST(CryptoManager, BuildsCiphersOfTheAskedType)
{
    CCryptoManager& manager = CCryptoManager::Instance();
    EXPECT_EQ(&manager, &CCryptoManager::Instance());
    EXPECT_EQ(manager.Build_encrypt(static_cast<ECryptoType>(2), "key", 0, nullptr, 0), nullptr);
    EXPECT_EQ(manager.Build_decrypt(static_cast<ECryptoType>(-1), "key", 0, nullptr, 0), nullptr);

    IEncrypt* des = manager.Build_encrypt(ECT_DES, "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8, "\x12\x34\x56\x78\x90\xAB\xCD\xEF", 8);
    ASSERT_NE(des, nullptr);
    std::string cipher = Bytes(des->Encrypt("Now is the time for all ", 0, true));
    IDecrypt* des_back = manager.Build_decrypt(ECT_DES, "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 0, "\x12\x34\x56\x78\x90\xAB\xCD\xEF", 0);
    ASSERT_NE(des_back, nullptr);
    EXPECT_EQ(Bytes(des_back->Decrypt(cipher.data(), static_cast<unsigned>(cipher.size()), true)),
              "Now is the time for all ");
    delete des;
    delete des_back;

    // A refused IV leaves DES with its all-zero one; the key is still set.
    IEncrypt* zero_iv = manager.Build_encrypt(ECT_DES, "\x01\x23\x45\x67\x89\xAB\xCD\xEF", 0, "", 0);
    EXPECT_EQ(Bytes(zero_iv->Encrypt("Now is t", 8, true)), std::string("\x3F\xA4\x0E\x8A\x98\x4D\x48\x15", 8));
    delete zero_iv;

    CRsa full;
    ASSERT_TRUE(full.Generate_key(1024, 3));
    std::string public_text = Key_text(full, true);
    IEncrypt* rsa = manager.Build_encrypt(ECT_RSA, public_text.c_str(), 0, "ignored", 0);
    ASSERT_NE(rsa, nullptr);
    std::string message = Message(128);
    std::string rsa_cipher = Bytes(rsa->Encrypt(message.data(), 128, true));
    EXPECT_EQ(Bytes(full.Decrypt(rsa_cipher.data(), 128, true)), message);
    delete rsa;

    // A refused key leaves RSA without one.
    IDecrypt* keyless = manager.Build_decrypt(ECT_RSA, "not a key", 0, nullptr, 0);
    ASSERT_NE(keyless, nullptr);
    EXPECT_EQ(Bytes(keyless->Get_key(true).Get()), "");
    delete keyless;
}
