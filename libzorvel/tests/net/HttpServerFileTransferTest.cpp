/*
 * Tests file transfers over HTTP by running a server, its folders and its clients in one process
 * around one looper. A request enters CFileServer, which attaches a file sender or receiver to the
 * connection; the transfer then carries the data and reports back through a recorder or Result.
 * Tests drive the looper until those reports appear, then compare results, error codes and the
 * files on disk. The clients are the framework's own sender and receiver, curl, and a raw socket.
 * The looper must run while a client waits, since the server makes progress only there.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"
#include "libzorvel/Integration/FileTransfer/HttpClientFileSender.h"
#include "libzorvel/Integration/FileTransfer/HttpServerFileTransfer.h"
#include "libzorvel/Net/SocketThreadDispatcher.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// A served file whose connection's next request (keep-alive) goes back to the server.
class CServedFile : public CHttpServerFileSender
{
public:
    CServedFile(IFileSenderCallback* callback, const char* path, IHttpServerCallback* server)
        : CHttpServerFileSender(callback, path), m_server(server)
    {
    }
    void Request(CHttpServerConnection connection, EHttpRequestMethod method, const char* url) override
    {
        // The callback is switched back before forwarding, so that the later events of this
        // request, such as its body, go to the server rather than to the finished file.
        connection.Set_callback(m_server);
        m_server->Request(connection, method, url);
    }

private:
    IHttpServerCallback* m_server;
};

// Serves GET from one folder and stores POST bodies in another, each through a file
// transfer attached to the request's connection; a file that cannot be served or stored
// is answered 404 or 403, and a stored upload 200 (500 when it failed).
class CFileServer : public IHttpServerCallback, public IFileReceiverCallback
{
public:
    CFileServer(std::string served, std::string uploads) : m_served(std::move(served)), m_uploads(std::move(uploads)) {}

    // The server's connections live as long as a handle on them does.
    void New_connection(CHttpServerConnection connection) override { kept.push_back(connection); }
    void Connection_closed(CHttpServerConnection) override {}
    void Request(CHttpServerConnection connection, EHttpRequestMethod method, const char* url) override
    {
        // Dropping one leading slash turns "/sub/page.txt" into a relative name, while
        // "//etc/passwd" still becomes the absolute "/etc/passwd", which the root folder has to
        // refuse. A non-empty upload_name replaces the URL for POST only.
        std::string name = upload_name.empty() || method == EHRM_Get ? url + 1 : upload_name;
        if (method == EHRM_Get)
        {
            auto sender = std::make_unique<CServedFile>(&sent, name.c_str(), this);
            sender->Set_root_folder(m_served.c_str());
            sender->Attach(connection);
            if (int error = sender->Start())
            {
                refusals.push_back(error);
                answer(connection, 404);
            }
            // A sender whose Start failed is kept too, since it has already been attached to the
            // connection.
            senders.push_back(std::move(sender));
            return;
        }
        if (refuse_uploads)
        {
            answer(connection, 413);
            connection.Stop_receiving();  // the rest of the body stays with the client
            return;
        }
        auto receiver = std::make_unique<CHttpServerFileReceiver>(this, false, name.c_str());
        receiver->Set_root_folder(m_uploads.c_str());
        // Without the total the receiver is not told how long the body should be, which changes
        // the error a cut upload ends with.
        if (take_length)
            receiver->Set_total(connection.Get_content_length());
        // On failure the receiver is destroyed on return and never enters the map or the list, so
        // receivers counts accepted uploads only.
        if (int error = receiver->Attach(connection))
        {
            refusals.push_back(error);
            answer(connection, 403);
            return;
        }
        // Result finds the connection to answer through this entry; without it, operator[] would
        // create an empty handle there.
        connections[receiver.get()] = connection;
        receivers.push_back(std::move(receiver));
    }
    // Empty because a stored body is written by the receiver attached in Request, not by this
    // class.
    void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
    void Request_over(CHttpServerConnection) override {}
    void Data_sent(CHttpServerConnection) override {}

    void Connection_result(CFileReceiver*, int) override {}
    void Result(CFileReceiver* receiver, int error, unsigned long long size) override
    {
        stored.push_back(error);
        stored_sizes.push_back(size);
        // The file is closed before the answer is sent, so a client that has its status finds the
        // upload no longer open here.
        receiver->Close_file();
        answer(connections[receiver], error == 0 ? 200 : 500);
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    void Receive_timeout(CFileReceiver*) override {}

    std::string upload_name;
    bool refuse_uploads = false;
    bool take_length = true;
    CSenderRecorder sent;
    // Errors from a sender's Start and a receiver's Attach, in the order the requests came;
    // uploads turned away by refuse_uploads are not recorded.
    std::vector<int> refusals;
    std::vector<int> stored;
    std::vector<unsigned long long> stored_sizes;
    // Declared after sent, so the senders are destroyed before the recorder they report to.
    std::vector<std::unique_ptr<CHttpServerFileSender>> senders;
    std::vector<std::unique_ptr<CHttpServerFileReceiver>> receivers;
    std::vector<CHttpServerConnection> kept;

private:
    static void answer(CHttpServerConnection connection, unsigned short status)
    {
        // The explicit zero length tells a keep-alive client that the answer ends with its header.
        CHttpResponse response(status);
        response.Set_content_length(0);
        connection.Send_response(response);
    }

    std::string m_served;
    std::string m_uploads;
    std::map<CFileReceiver*, CHttpServerConnection> connections;
};

class HttpServerFileTransferTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mkdir(served.c_str(), 0755);
        mkdir(uploads.c_str(), 0755);
        port = Listen_on_loopback(server);
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    // Runs before the fixture's members are destroyed, so the dispatcher is released while server
    // and files still exist.
    void TearDown() override { CSocketThreadDispatcher::Instance().Release(); }

    // A client connection to the server, connected.
    CHttpClientConnection Connected()
    {
        CHttpClientConnection connection(static_cast<IHttpClientCallback*>(nullptr));
        // A return of 0 does not yet mean connected, hence the loop below. EXPECT is used because
        // ASSERT needs a function returning void.
        EXPECT_EQ(connection.Connect("127.0.0.1", port, true, 0), 0);
        EXPECT_TRUE(Loop_until([&] { return connection.Is_connected(); }));
        return connection;
    }

    // Runs curl to its end while the looper serves; what it printed.
    std::string Curl(std::vector<std::string> arguments)
    {
        std::string output = folder / "curl.out";
        std::remove(output.c_str());
        // With --path-as-is curl sends "/../" unchanged; it would otherwise resolve the dots
        // itself and the server would never see them.
        arguments.insert(arguments.begin(), {"/usr/bin/curl", "-s", "--path-as-is"});
        CChildProcess client(std::move(arguments), output);
        EXPECT_TRUE(Loop_until([&] { return !client.Running(); })) << "curl did not end";
        return Read_all(output);
    }

    // The order of these members matters: the paths are built from folder, files copies the paths,
    // and server takes the address of files. Destruction runs the other way, so server goes before
    // its callback.
    CTempFolder folder;
    std::string served = folder / "served";
    std::string uploads = folder / "uploads";
    CFileServer files{served, uploads};
    CHttpServer server{&files};
    unsigned short port = 0;
    std::string base;
};

TEST_F(HttpServerFileTransferTest, UploadsWithTheFrameworkOnBothEnds)
{
    // Three whole blocks and 77 bytes more, so the last read is a short one.
    std::string data = Pattern(3 * CFileTransferer::read_block + 77, 5);
    Write_bytes(folder / "up.bin", data);
    Write_bytes(folder / "one.bin", "1");
    struct SCase
    {
        const char* file;
        unsigned long long offset;
        std::string stored;
    } cases[] = {{"one.bin", 0, "1"}, {"up.bin", 0, data}, {"up.bin", 1000, data.substr(1000)}};
    for (const SCase& c : cases)
    {
        // Gives each case its own target, such as "in/up.bin1000". The fixture does not make the
        // "in" folder, so storing has to create it.
        files.upload_name = std::string("in/") + c.file + std::to_string(c.offset);
        files.stored.clear();
        CSenderRecorder upload;
        CHttpClientFileSender sender(&upload, (folder / c.file).c_str());
        sender.Attach(Connected());
        sender.Set_offset(c.offset);
        ASSERT_EQ(sender.Start(), 0) << c.file;
        // Either end may finish first, so both reports are awaited.
        ASSERT_TRUE(Loop_until([&] { return !upload.results.empty() && !files.stored.empty(); })) << c.file;
        EXPECT_EQ(upload.results, std::vector<int>{0}) << c.file;
        // The size counts the skipped part: with offset 1000 it is 1000 plus the bytes sent, which
        // is the whole file.
        EXPECT_EQ(upload.Size(), c.offset + c.stored.size()) << c.file;
        EXPECT_EQ(files.stored, std::vector<int>{0}) << c.file;
        EXPECT_TRUE(Read_all(uploads + "/" + files.upload_name) == c.stored) << c.file;
    }

    // Nothing to send: no request goes out.
    Write_bytes(folder / "empty", "");
    CSenderRecorder upload;
    CHttpClientFileSender empty(&upload, (folder / "empty").c_str());
    empty.Attach(Connected());
    EXPECT_EQ(empty.Start(), 132);
    Loop_for(50);
    EXPECT_TRUE(upload.results.empty());
    // The three receivers belong to the cases above; a fourth would mean that the empty file had
    // caused a POST.
    EXPECT_EQ(files.receivers.size(), 3u);
}

TEST_F(HttpServerFileTransferTest, ARefusedUploadEndsWithTheStatus)
{
    files.refuse_uploads = true;
    Write_big_file(folder / "big", 16);
    CSenderRecorder upload;
    CHttpClientFileSender sender(&upload, (folder / "big").c_str());
    sender.Attach(Connected());
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_TRUE(Loop_until([&] { return !upload.results.empty(); }));
    EXPECT_EQ(upload.results, std::vector<int>{413});
    // Stopping after the result must not report a second time; the short loop gives a late report
    // the chance to show up.
    sender.Stop();
    Loop_for(50);
    EXPECT_EQ(upload.results.size(), 1u);
}

TEST_F(HttpServerFileTransferTest, ServesFilesOnlyFromItsFolder)
{
    Write_big_file(served + "/big", 8);
    mkdir((served + "/sub").c_str(), 0755);
    Write_file(served + "/sub/page.txt", "page");
    Write_file(folder / "secret", "secret");
    // The link lies inside the served folder but points outside it, so checking the text of the
    // path alone would let it through.
    ASSERT_EQ(symlink((folder / "secret").c_str(), (served + "/link").c_str()), 0);

    // The framework's own download from the framework's own server (which ignores ranges).
    CReceiverRecorder downloaded;
    CHttpClientFileReceiver receiver(&downloaded, false);
    receiver.Set_file_path((folder / "got/big").c_str());
    ASSERT_EQ(receiver.Download((base + "/big").c_str(), 0), 0);
    ASSERT_TRUE(Loop_until([&] { return !downloaded.results.empty(); }));
    EXPECT_EQ(downloaded.results, std::vector<int>{0});
    receiver.Close_file();
    EXPECT_TRUE(Is_big_file(folder / "got/big", 8));

    struct SCase
    {
        const char* url;
        // The body followed by a space and the status. A 404 has an empty body, which leaves "
        // 404".
        std::string answer;
    } cases[] = {
        {"/sub/page.txt", "page 200"},
        {"/../secret", " 404"},
        {"/sub/../../secret", " 404"},
        {"/link", " 404"},
        {"//etc/passwd", " 404"},
        {"/missing", " 404"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Curl({"-w", " %{http_code}", base + c.url}), c.answer) << c.url;
    // A request that asks to close gets the whole file before the close.
    EXPECT_EQ(Curl({"-H", "Connection: close", "-w", " %{http_code}", base + "/sub/page.txt"}), "page 200");
    // The size answer's sender may lose its report to the next request on its connection.
    ASSERT_TRUE(Loop_until([&] { return files.sent.results.size() >= 4 - 1; }));
    // Four 13s for the two dotted paths, the link and the absolute path, then 2 for the missing
    // file, in request order.
    EXPECT_EQ(files.refusals, (std::vector<int>{13, 13, 13, 13, 2}));
    for (int error : files.sent.results)  // size answer, body, page twice
        EXPECT_EQ(error, 0);
}

TEST_F(HttpServerFileTransferTest, StoresUploadsOnlyInItsFolder)
{
    Write_file(folder / "body", "uploaded");
    // The link leads from uploads back to its parent, so "/out/evil.txt" and "/../evil.txt" name
    // the same target and one check for evil.txt below covers both.
    ASSERT_EQ(symlink(folder.Path().c_str(), (uploads + "/out").c_str()), 0);
    struct SCase
    {
        const char* url;
        std::string answer;
    } cases[] = {
        {"/kept.txt", "200"},
        {"/../evil.txt", "403"},
        {"/out/evil.txt", "403"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + folder / "body", base + c.url}),
                  c.answer)
            << c.url;
    EXPECT_EQ(Read_all(uploads + "/kept.txt"), "uploaded");
    EXPECT_FALSE(Exists(folder / "evil.txt"));
    EXPECT_EQ(files.refusals, (std::vector<int>{13, 13}));
}

TEST_F(HttpServerFileTransferTest, AnUploadCutShortKeepsOnlyAPartialFile)
{
    struct SCase
    {
        bool take_length;
        // The error depends on whether the receiver was told the length: 115 when it knew that
        // 1000 bytes were due, 108 when it did not.
        int error;
    } cases[] = {{true, 115}, {false, 108}};
    for (const SCase& c : cases)
    {
        files.take_length = c.take_length;
        files.stored.clear();
        files.stored_sizes.clear();
        files.upload_name = "cut" + std::to_string(c.take_length);
        int fd = Connect_client(port);
        // Announces 1000 bytes but sends 500, so closing the socket cuts the body in half.
        std::string request = "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'c');
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        // Waits until the upload has been accepted before closing. Receivers stay in the list
        // between cases, hence 1 and then 2.
        ASSERT_TRUE(Loop_until([&] { return files.receivers.size() == (c.take_length ? 1u : 2u); }));
        close(fd);
        ASSERT_TRUE(Loop_until([&] { return !files.stored.empty(); }));
        EXPECT_EQ(files.stored, std::vector<int>{c.error});
        EXPECT_EQ(files.stored_sizes, std::vector<unsigned long long>{500});
        EXPECT_FALSE(Exists(uploads + "/" + files.upload_name));
        // The bytes that arrived stay under the ".part" name, and the final name never appears, so
        // a partial upload cannot be taken for a whole one.
        EXPECT_EQ(Read_all(uploads + "/" + files.upload_name + ".part"), std::string(500, 'c'));
    }
}
}  // namespace
