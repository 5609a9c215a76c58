/*
 * Runs CFileReceiver and CFileSender without a network: CHandReceiver and CHandSender take the
 * place of the connection, and the test hands blocks in or drains what was to go out. Errors met
 * while opening are returned by Prepare_file or Start; the outcome of a started transfer reaches
 * the recorder later, as the test runs its loop. A receiver writes to the path with ".part" added
 * and takes the final name only on success. The path tests check that a root folder confines both
 * directions, even if a folder changes between check and open.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Integration/FileTransfer/FileSender.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"

namespace
{
// A receiver whose "connection" is the test: it hands blocks in and ends the data.
class CHandReceiver : public CFileReceiver
{
public:
    using CFileReceiver::CFileReceiver;
    using CFileReceiver::Data_over;
    using CFileReceiver::Prepare_file;
    void Set_max_speed(unsigned int) override {}
    unsigned int Get_speed() const override { return 0; }
    void Disconnect() override { ++disconnects; }
    void Write_error() override { ++write_errors; }
    // The receiver calls this when too much waits to be written and Start_receiving when there is
    // room again; the flag shows which came last.
    void Stop_receiving() override { receiving = false; }
    void Start_receiving() override { receiving = true; }
    int Before_open(const std::string& path) override
    {
        // The hook changes the disk first, then the base class goes on as usual and its error is
        // passed up.
        if (before_open)
            before_open();
        return CFileReceiver::Before_open(path);
    }

    std::function<void()> before_open;  // runs between the path's check and the open
    int disconnects = 0;
    int write_errors = 0;
    bool receiving = true;
};

// A sender whose "connection" keeps what it is given and is busy until Drain.
class CHandSender : public CFileSender
{
public:
    using CFileSender::CFileSender;
    void Set_max_speed(unsigned int) override {}
    unsigned int Get_speed() const override { return 0; }
    void Disconnect() override {}
    // Anything in waiting means busy, and only Drain empties it, so the sender's pace is entirely
    // the test's.
    bool Is_connection_busy_writing() const override { return !waiting.empty(); }
    int Send_data(const char* data, unsigned int length) override
    {
        // Copies the bytes, so they stay valid whatever the sender does with its buffer.
        waiting.append(data, length);
        return 0;
    }
    void Send_data_over() override { ++data_overs; }
    unsigned int Get_socket_cache_length() const override { return static_cast<unsigned int>(waiting.size()); }
    int Before_open(const std::string& path) override
    {
        if (before_open)
            before_open();
        return CFileSender::Before_open(path);
    }
    void Drain()
    {
        // Both steps come before Data_sent: from there the sender may hand in its next block,
        // which must find the connection idle and must not be cleared with the old one.
        sent += waiting;
        waiting.clear();
        Data_sent();
    }

    std::function<void()> before_open;
    std::string waiting;
    std::string sent;
    int data_overs = 0;
};

// The recorders serve tests with single transfers. Tests that loop over cases make a recorder for
// each pass, so that counts start at zero.
class FileTransfererTest : public testing::Test
{
protected:
    CTempFolder folder;
    CReceiverRecorder received;
    CSenderRecorder sent;
};

TEST_F(FileTransfererTest, ReceiverReportsOnceAfterItsLastWriteWithTheSizeChecked)
{
    // More than the receiver holds back before it stops its connection.
    std::string data = Pattern(CFileReceiver::receive_limit + 70000);
    const unsigned long long n = data.size();
    struct SCase
    {
        const char* what;
        bool append;
        std::string before;
        // 0 means that no size was announced, so nothing is compared at the end.
        unsigned long long total;
        int error;
        // The length of the whole file, not of what arrived: ten bytes already there make it n +
        // 10.
        unsigned long long size;
    } cases[] = {
        {"no total", false, "", 0, 0, n},
        {"total met", false, "", n, 0, n},
        {"fewer than announced", false, "", n + 1, 115, n},
        {"append counts what was there", true, "0123456789", n + 10, 0, n + 10},
        {"append over the total", true, "0123456789", n, 115, n + 10},
    };
    for (const SCase& c : cases)
    {
        CReceiverRecorder results;
        std::string path = folder / "received";
        // An earlier case may have left the finished file, which would spoil the check of Exists
        // below.
        std::remove(path.c_str());
        // Replaces a ".part" left by a failed case; with append set, its content is what the
        // receiver continues.
        Write_bytes(path + ".part", c.before);
        CHandReceiver receiver(&results, c.append, path.c_str());
        receiver.Set_total(c.total);
        ASSERT_EQ(receiver.Prepare_file(), 0) << c.what;
        // While the first write is out, the rest gathers and reading stops past the limit.
        for (size_t i = 0; i < data.size(); i += 10000)
            ASSERT_EQ(receiver.Write_file(data.data() + i, static_cast<unsigned int>(std::min<size_t>(10000, n - i))), 0)
                << c.what;
        // The loop has not run since the first write, so no write has been reported done and the
        // gathered data has passed receive_limit.
        EXPECT_FALSE(receiver.receiving) << c.what;
        // The data ends while writes are still out; the result has to wait for them.
        receiver.Data_over();
        EXPECT_TRUE(results.results.empty()) << c.what;  // writes still out
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.what;
        // Writing the gathered data made room, so the connection was started again before the
        // result.
        EXPECT_TRUE(receiver.receiving) << c.what;
        EXPECT_EQ(results.results, std::vector<int>{c.error}) << c.what;
        EXPECT_EQ(results.Size(), c.size) << c.what;
        EXPECT_EQ(results.received, data.size()) << c.what;
        // A second end of the data must not report a second time.
        receiver.Data_over();
        receiver.Result(5);  // a late error reports nothing
        EXPECT_EQ(results.results.size(), 1u) << c.what;
        receiver.Close_file();
        // Only a finished transfer takes the file's own name.
        EXPECT_EQ(Exists(path), c.error == 0) << c.what;
        // A failed transfer leaves its bytes under the temporary name, old content first.
        EXPECT_EQ(Read_all(c.error == 0 ? path : path + ".part"), c.before + data) << c.what;
    }
}

TEST_F(FileTransfererTest, ReceiverWithoutAnOpenFile)
{
    // The path is set but Prepare_file has not run, so no file is open.
    CHandReceiver receiver(&received, false, (folder / "never").c_str());
    receiver.Data_over();  // not open yet: nothing follows
    Loop_for(20);
    EXPECT_TRUE(received.results.empty());
    EXPECT_FLOAT_EQ(receiver.Get_percentage(), 0);

    CHandReceiver no_path(&received, false);
    EXPECT_EQ(no_path.Prepare_file(), 2);

    // Before the open an offset is only remembered.
    receiver.Set_offset(5);
    receiver.Close_file();  // drops the pending offset
    ASSERT_EQ(receiver.Prepare_file(), 0);
    EXPECT_EQ(receiver.Get_offset(), 0u);
    // With the file open, the offset takes effect at once.
    receiver.Set_offset(3);
    EXPECT_EQ(receiver.Get_offset(), 3u);
    // Attaching another file while this one is open gives 17.
    EXPECT_EQ(receiver.Attach_file(CAsyncFile()), 17);
}

TEST_F(FileTransfererTest, SenderFeedsABusyConnectionAndReportsWhenItIsDone)
{
    // Two full reads and a partial one, so the sender has to come back for more.
    std::string data = Pattern(2 * CFileTransferer::read_block + 12345);
    std::string path = folder / "send";
    Write_bytes(path, data);
    struct SCase
    {
        // Whole file, inside the first block, and just past it: the last leaves read_block + 12344
        // bytes to send.
        unsigned long long offset;
    } cases[] = {{0}, {1000}, {CFileTransferer::read_block + 1}};
    for (const SCase& c : cases)
    {
        CSenderRecorder results;
        CHandSender sender(&results, path.c_str());
        sender.Set_offset(c.offset);
        ASSERT_EQ(sender.Start(), 0);
        // The connection never drains by itself: nothing is reported until it does.
        while (results.results.empty())
        {
            // Waits for either, because the last Drain may bring the result and no further data.
            ASSERT_TRUE(Loop_until([&] { return !sender.waiting.empty() || !results.results.empty(); }));
            if (!sender.waiting.empty())
                sender.Drain();
        }
        EXPECT_EQ(results.results, std::vector<int>{0}) << c.offset;
        // The reported size includes the skipped offset, so it is the file's length in each case.
        EXPECT_EQ(results.Size(), data.size()) << c.offset;
        EXPECT_EQ(sender.data_overs, 1) << c.offset;
        // Compared inside EXPECT_TRUE, so a failure does not print the blocks.
        EXPECT_TRUE(sender.sent == data.substr(c.offset)) << c.offset;
    }
}

TEST_F(FileTransfererTest, SenderWithNothingToSendReturnsEndOfFile)
{
    Write_bytes(folder / "empty", "");
    Write_bytes(folder / "three", "abc");
    CHandSender empty(&sent, (folder / "empty").c_str());
    EXPECT_EQ(empty.Start(), 132);
    CHandSender at_end(&sent, (folder / "three").c_str());
    // "abc" has 3 bytes, so nothing follows the offset and it counts as an empty file does.
    at_end.Set_offset(3);
    EXPECT_EQ(at_end.Start(), 132);
    CHandSender missing(&sent, (folder / "missing").c_str());
    EXPECT_EQ(missing.Start(), 2);
    Loop_for(20);
    // A failed Start reports through its return value alone; the callback stays silent.
    EXPECT_TRUE(sent.results.empty());
    EXPECT_TRUE(empty.waiting.empty());
}

TEST_F(FileTransfererTest, PathsStayInsideTheirRootFolder)
{
    std::string root = folder / "root";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/sub").c_str(), 0755);
    Write_file(root + "/sub/in.txt", "in");
    // Lies beside root, so "../secret" and the links below would reach it.
    Write_file(folder / "secret", "out");
    ASSERT_EQ(symlink((folder / "secret").c_str(), (root + "/out-link").c_str()), 0);
    ASSERT_EQ(symlink(folder.Path().c_str(), (root + "/out-dir").c_str()), 0);
    ASSERT_EQ(symlink((folder / "nowhere").c_str(), (root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink((root + "/sub/in.txt").c_str(), (root + "/in-link").c_str()), 0);
    struct SCase
    {
        // Relative to the root, with "\" separating folders like "/". "sub/../../secret" enters
        // sub, returns to the root and then leaves it, which is refused although it starts inside.
        const char* path;
        int error;
    } cases[] = {
        {"sub/in.txt", 0},
        {"in-link", 0},           // a link that stays inside
        {"new/file.bin", 0},      // not there yet
        {"", 2},
        {"../secret", 13},
        {"sub/../../secret", 13},
        {"sub\\..\\..\\secret", 13},
        {"/etc/passwd", 13},
        {"out-link", 13},
        {"out-dir/secret", 13},
        {"dangling", 13},         // opening would create the link's target outside
    };
    for (const SCase& c : cases)
    {
        std::string resolved;
        EXPECT_EQ(CFileTransferer::Resolve_path(root, c.path, &resolved), c.error) << c.path;
    }

    // A receiver confined to the root writes nothing outside it.
    CHandReceiver receiver(&received, false, "out-dir/secret");
    // From here the path is taken relative to the root and goes through the same check.
    receiver.Set_root_folder(root.c_str());
    EXPECT_EQ(receiver.Prepare_file(), 13);
    EXPECT_EQ(Read_all(folder / "secret"), "out");
    CHandSender sender(&sent, "out-link");
    sender.Set_root_folder(root.c_str());
    EXPECT_EQ(sender.Start(), 13);
}

// A local user racing a server: a folder under the root passes the check, then a link
// to a folder outside takes its place before the file is opened or renamed. Nothing
// outside may be read, created or replaced.
TEST_F(FileTransfererTest, AFolderSwappedForALinkOutAfterTheCheckIsRefused)
{
    std::string root = folder / "root";
    std::string outside = folder / "outside";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    Write_file(root + "/sub/in.txt", "in");
    Write_file(outside + "/in.txt", "secret");
    // The folder is moved aside, not deleted, so restore can bring it back and its content can be
    // examined. A failed ASSERT leaves only the lambda, not the test.
    auto swap = [&] {
        ASSERT_EQ(rename((root + "/sub").c_str(), (root + "/moved").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (root + "/sub").c_str()), 0);
    };
    auto restore = [&] {
        ASSERT_EQ(unlink((root + "/sub").c_str()), 0);
        ASSERT_EQ(rename((root + "/moved").c_str(), (root + "/sub").c_str()), 0);
    };

    CHandReceiver writer(&received, false, "sub/new.bin");
    writer.Set_root_folder(root.c_str());
    // The hook makes the swap at the worst moment: the check has seen a real folder, the open
    // meets a link.
    writer.before_open = swap;
    EXPECT_EQ(writer.Prepare_file(), 13);
    restore();

    // A file of the same name lies outside, so following the link would succeed and send "secret".
    CHandSender reader(&sent, "sub/in.txt");
    reader.Set_root_folder(root.c_str());
    reader.before_open = swap;
    EXPECT_EQ(reader.Start(), 13);
    restore();

    // Swapped after the file was written, before it takes its own name: the rename
    // must not turn a file planted outside into new.bin there.
    CReceiverRecorder results;
    CHandReceiver receiver(&results, false, "sub/new.bin");
    receiver.Set_root_folder(root.c_str());
    // Opened in the real folder, without a hook; this time the swap comes later.
    ASSERT_EQ(receiver.Prepare_file(), 0);
    ASSERT_EQ(receiver.Write_file("data", 4), 0);
    swap();
    // Has the name the rename starts from. A rename by plain path through the link would find it
    // and create new.bin outside.
    Write_file(outside + "/new.bin.part", "planted");
    receiver.Data_over();
    ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); }));
    EXPECT_EQ(results.results, std::vector<int>{13});
    receiver.Close_file();
    // The open file stayed with the moved folder, so the data was written there and not through
    // the link.
    EXPECT_EQ(Read_all(root + "/moved/new.bin.part"), "data");
    EXPECT_FALSE(Exists(outside + "/new.bin"));
    EXPECT_EQ(Read_all(outside + "/new.bin.part"), "planted");
    EXPECT_EQ(Read_all(outside + "/in.txt"), "secret");
    // The refused sender read nothing: no byte reached its connection.
    EXPECT_TRUE(reader.waiting.empty());
}

TEST_F(FileTransfererTest, AReceiverUnderARootMakesItsNestedFoldersAndContinuesAFinishedFile)
{
    std::string root = folder / "root";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    // The first pass creates a/b and the file; the second finds the finished file and no ".part",
    // and has to add to it.
    for (bool append : {false, true})
    {
        CReceiverRecorder results;
        CHandReceiver receiver(&results, append, "a/b/new.bin");
        receiver.Set_root_folder(root.c_str());
        // Neither a nor b exists in the first pass, so the folders are made here.
        ASSERT_EQ(receiver.Prepare_file(), 0) << append;
        ASSERT_EQ(receiver.Write_file("data", 4), 0) << append;
        receiver.Data_over();
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << append;
        EXPECT_EQ(results.results, std::vector<int>{0}) << append;
        receiver.Close_file();
        EXPECT_FALSE(Exists(root + "/a/b/new.bin.part")) << append;
    }
    // The finished file went back to its temporary name and was continued.
    EXPECT_EQ(Read_all(root + "/a/b/new.bin"), "datadata");
}
}  // namespace
