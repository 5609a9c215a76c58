#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/Md5.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/TestSupport.h"
#include "platform/base/Clock.h"
#include "platform/base/CrtErrno.h"
#include "libzorvel/tests/LooperTestSupport.h"

class Md5 : public CFreshThreadTest
{
};

namespace
{
// Bytes without a NUL, so that String can digest the same content as a file.
std::string Content(size_t size)
{
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>('!' + (i * 7 + i / 251) % 90);
    return content;
}

// What a sampled digest covers: ten slices of limit / 10 bytes, evenly spread.
std::string Samples(const std::string& content, unsigned limit)
{
    std::string taken;
    for (size_t i = 0; i < 10; ++i)
        taken += content.substr(content.size() * i / 10, limit / 10);
    return taken;
}

class CDigests : public IMD5Callback
{
public:
    void Digest_result(const char* digest) override { results.push_back(digest); }
    // Runs this thread's looper until a result has arrived or the deadline has passed.
    bool Wait()
    {
        unsigned long long deadline = GetTickCount64() + test_deadline_ms;
        while (results.empty() && GetTickCount64() < deadline)
            CLooper::Instance().Update();
        return !results.empty();
    }
    std::vector<std::string> results;
};
}

TEST_F(Md5, RfcVectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CMD5 md5;
    for (const auto& [text, digest] : vectors)
    {
        EXPECT_EQ(md5.String(text), digest) << text;
        EXPECT_EQ(md5.String(text), digest) << "again: " << text;
    }
}

TEST_F(Md5, FileWholeOrSampled)
{
    CTempFolder folder;
    CMD5 md5;
    // Around the read block of 8192 bytes and the padding boundary.
    for (size_t size : {0u, 55u, 56u, 8191u, 8192u, 8193u, 100000u})
    {
        std::string content = Content(size);
        Write_file(folder / "file", content);
        EXPECT_EQ(md5.File((folder / "file").c_str(), 0), md5.String(content.c_str())) << size;
    }

    std::string big = Content(5000000);
    Write_file(folder / "big", big);
    EXPECT_EQ(md5.File((folder / "big").c_str(), 1000000), md5.String(Samples(big, 1000000).c_str()));
    // Either separator names the file.
    EXPECT_EQ(md5.File((folder.Path() + "\\big").c_str(), 0), md5.String(big.c_str()));
    // A file no larger than the limit is digested whole.
    std::string exact = Content(1000000);
    Write_file(folder / "exact", exact);
    EXPECT_EQ(md5.File((folder / "exact").c_str(), 1000000), md5.String(exact.c_str()));

    EXPECT_EQ(md5.File((folder / "missing").c_str(), 0), "");
    EXPECT_EQ(md5.File(folder.Path().c_str(), 0), "");  // a directory is no file to digest
}

TEST_F(Md5, AsyncFileDeliversTheDigestOnThisThread)
{
    CTempFolder folder;
    // Several reads of 819200 bytes, the last one short.
    std::string content = Content(2000000);
    Write_file(folder / "file", content);
    CDigests digests;
    CMD5 md5(&digests);

    ASSERT_EQ(md5.Async_file((folder / "file").c_str(), 0), 0);
    EXPECT_EQ(md5.Async_file((folder / "file").c_str(), 0), CRT_EBUSY);
    ASSERT_TRUE(digests.Wait());
    EXPECT_EQ(digests.results, std::vector<std::string>{md5.String(content.c_str())});
    EXPECT_EQ(md5.Get_bytes_digested(), 0u);

    // Sampled, and the object free for another run once the first has ended.
    digests.results.clear();
    ASSERT_EQ(md5.Async_file((folder / "file").c_str(), 1000000), 0);
    ASSERT_TRUE(digests.Wait());
    EXPECT_EQ(digests.results, std::vector<std::string>{md5.String(Samples(content, 1000000).c_str())});

    // An empty file ends at the first read.
    Write_file(folder / "empty", "");
    digests.results.clear();
    ASSERT_EQ(md5.Async_file((folder / "empty").c_str(), 0), 0);
    ASSERT_TRUE(digests.Wait());
    EXPECT_EQ(digests.results, std::vector<std::string>{"d41d8cd98f00b204e9800998ecf8427e"});
}

TEST_F(Md5, AsyncFileRefusals)
{
    CTempFolder folder;
    Write_file(folder / "file", Content(1000));

    CMD5 without_callback;
    EXPECT_EQ(without_callback.Async_file((folder / "file").c_str(), 0), CRT_EBUSY);

    CDigests digests;
    CMD5 md5(&digests);
    EXPECT_EQ(md5.Async_file((folder / "missing").c_str(), 0), CRT_ENOENT);
    // A limit below 10 asks for reads of 0 bytes, which the file refuses; the object must
    // not stay busy with the file open.
    EXPECT_EQ(md5.Async_file((folder / "file").c_str(), 5), CRT_EINVAL);
    ASSERT_EQ(md5.Async_file((folder / "file").c_str(), 0), 0);
    ASSERT_TRUE(digests.Wait());
    EXPECT_EQ(digests.results, std::vector<std::string>{md5.String(Content(1000).c_str())});
}

TEST_F(Md5, StoppedDigestDeliversNothingAndTheObjectStartsAnother)
{
    CTempFolder folder;
    Write_file(folder / "first", Content(3000000));
    Write_file(folder / "second", "abc");
    CDigests digests;
    CMD5 md5(&digests);

    ASSERT_EQ(md5.Async_file((folder / "first").c_str(), 0), 0);
    md5.Stop_async_file();
    EXPECT_EQ(md5.Get_bytes_digested(), 0u);
    ASSERT_EQ(md5.Async_file((folder / "second").c_str(), 0), 0);
    ASSERT_TRUE(digests.Wait());
    // The stopped run's cancelled read completed before the second run's reads.
    for (int i = 0; i < 10; ++i)
        CLooper::Instance().Update();
    EXPECT_EQ(digests.results, std::vector<std::string>{"900150983cd24fb0d6963f7d28e17f72"});
}
