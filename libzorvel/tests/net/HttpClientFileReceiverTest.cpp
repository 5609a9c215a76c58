#include <gtest/gtest.h>

#include <unistd.h>

#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/FileTransferTestSupport.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Both completion-port backends: ctest runs these again with ZORVEL_IO_BACKEND=epoll.

namespace
{
// Shifted left by 20 where bytes are needed: 100 << 20 = 104857600, the size the big download must
// report.
constexpr size_t big_blocks = 100;  // MiB
// Writing the big file through the completion port takes seconds, and a loaded machine or a
// sanitizer build many times that.
constexpr DWORD big_download_deadline_ms = 180000;

class HttpClientFileReceiverTest : public testing::Test
{
protected:
    // The served files are written before nginx starts, and base is set last because the port is
    // known only from the running server. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        www = folder / "www";
        mkdir(www.c_str(), 0755);
        Write_file(www + "/empty", "");
        Write_file(www + "/one", "x");
        half = Pattern(100000, 7);
        Write_bytes(www + "/data", half);
        mkdir((www + "/download").c_str(), 0755);
        Write_file(www + "/download/plugin.7z", "7z archive");
        // Each location gives one answer the redirect and resume tests need. A relative
        // "download/plugin.7z" seen from /moved-far means /download/plugin.7z. Under /plain/ the
        // same files are served with max_ranges 0, which turns byte ranges off, so a request for a
        // range gets the whole file.
        nginx = std::make_unique<CNginx>(folder.Path(),
                                         "location = /moved { return 301 /one; }\n"
                                         " location = /moved-far { return 301 download/plugin.7z; }\n"
                                         " location = /no-location { return 301; }\n"
                                         " location = /found { return 302 /one; }\n"
                                         " location = /loop { return 301 /loop; }\n"
                                         " location /plain/ { alias " + www + "/; max_ranges 0; }");
        ASSERT_TRUE(nginx->Started());
        base = "http://127.0.0.1:" + std::to_string(nginx->Port());
    }

    // Downloads url into path (append or write) and waits for the result.
    int Download(CHttpClientFileReceiver& receiver, const std::string& url, const std::string& path)
    {
        // With an empty path the receiver is left to take the file name from the URL and to save
        // into the current folder.
        if (!path.empty())
            receiver.Set_file_path(path.c_str());
        int started = receiver.Download(url.c_str(), 0);
        // A download that did not start delivers no result, so waiting for one would only run into
        // the deadline.
        if (started != 0)
            return started;
        EXPECT_TRUE(Loop_until([&] { return !recorder.results.empty(); })) << url;
        return 0;
    }

    // Declared first and therefore destroyed last: nginx, which works from this folder, is gone
    // before the folder is.
    CTempFolder folder;
    std::string www;
    // The complete content of /data, 100000 bytes; the resume cases cut their partial files from
    // it.
    std::string half;
    std::unique_ptr<CNginx> nginx;
    std::string base;
    // Download waits until this holds a result and does not empty it. A second Download in the
    // same test would return at once on the old result, so tests that loop over cases make a
    // recorder for each.
    CReceiverRecorder recorder;
};

TEST_F(HttpClientFileReceiverTest, DownloadsFilesOfEverySizeUnderTheirName)
{
    Write_big_file(www + "/big", big_blocks);
    struct SCase
    {
        const char* name;
        std::string content;  // the big file is checked block by block
        unsigned long long size;
        // A fraction from 0 to 1. The empty file ends at 0, since nothing of nothing has been
        // received, although its download succeeds.
        float percentage;
    } cases[] = {{"empty", "", 0, 0}, {"one", "x", 1, 1}, {"big", "", big_blocks << 20, 1}};
    for (const SCase& c : cases)
    {
        // Declared before the receiver, which reports through its address, so it is still there
        // while the receiver is being destroyed.
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, false);
        // No step here makes the "got" folder, so the case passes only if the missing folder gets
        // created on the way to the file.
        std::string path = folder / (std::string("got/") + c.name);
        receiver.Set_file_path(path.c_str());
        ASSERT_EQ(receiver.Download((base + "/" + c.name).c_str(), 0), 0);
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); }, big_download_deadline_ms)) << c.name;
        EXPECT_EQ(results.results, std::vector<int>{0}) << c.name;
        EXPECT_EQ(results.Size(), c.size) << c.name;
        EXPECT_EQ(results.received, c.size) << c.name;
        EXPECT_EQ(receiver.Get_total(), c.size) << c.name;
        EXPECT_FLOAT_EQ(receiver.Get_percentage(), c.percentage) << c.name;
        receiver.Close_file();
        // Any size above 1 is taken for the big file and compared with its block pattern. A new
        // case of, say, 10 bytes would need its own branch here.
        if (c.size > 1)
            EXPECT_TRUE(Is_big_file(path, big_blocks)) << c.name;
        else
            EXPECT_EQ(Read_all(path), c.content) << c.name;
        EXPECT_FALSE(Exists(path + ".part")) << c.name;
    }
}

TEST_F(HttpClientFileReceiverTest, ResumesOnlyWhatTheServerSendsFromTheAskedPosition)
{
    // The sizes follow from the 100000 bytes of /data. With 40000 bytes in ".part", a server that
    // honours the range sends 60000 more, and one that ignores it sends all 100000, which must
    // replace the old part and not be added to it. A part of 100004 bytes cannot be a beginning of
    // the resource, so it ends with error 115 and no body bytes.
    struct SCase
    {
        const char* what;
        std::string url;
        std::string before;      // in the ".part" file
        std::string final_name;  // already under the final name
        int error;
        unsigned long long received;  // body bytes that came
    } cases[] = {
        {"ranged rest", "/data", half.substr(0, 40000), "", 0, 60000},
        {"finished file found complete", "/data", "", half, 0, 0},
        {"range ignored: starts afresh", "/plain/data", half.substr(0, 40000), "", 0, 100000},
        {"longer than the resource", "/data", half + "more", "", 115, 0},
    };
    for (const SCase& c : cases)
    {
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, true);
        std::string path = folder / "resumed";
        // The cases share one path, so leftovers must go first. Otherwise the complete file from
        // the second case would make the third one end with 0 bytes received where 100000 are
        // expected.
        std::remove(path.c_str());
        std::remove((path + ".part").c_str());
        if (!c.before.empty())
            Write_bytes(path + ".part", c.before);
        if (!c.final_name.empty())
            Write_bytes(path, c.final_name);
        receiver.Set_file_path(path.c_str());
        ASSERT_EQ(receiver.Download((base + c.url).c_str(), 0), 0) << c.what;
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.what;
        EXPECT_EQ(results.results, std::vector<int>{c.error}) << c.what;
        EXPECT_EQ(results.received, c.received) << c.what;
        receiver.Close_file();
        if (c.error == 0)
        {
            // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 100000
            // bytes.
            EXPECT_TRUE(Read_all(path) == half) << c.what;
            EXPECT_FALSE(Exists(path + ".part")) << c.what;
        }
        else
            EXPECT_FALSE(Exists(path)) << c.what;
    }
}

TEST_F(HttpClientFileReceiverTest, AnswersOtherThanTheFileEndTheDownloadOnce)
{
    struct SCase
    {
        std::string url;
        int started;  // Download's own answer
        // Compared only when Download started. The ftp case returns 22 at once and leaves the loop
        // body before its -1 is looked at.
        int error;
        std::string content;
    } cases[] = {
        {"/moved", 0, 0, "x"},                       // relative Location, followed
        {"/moved-far", 0, 0, "7z archive"},          // relative to the current path
        {"/missing", 0, 404, ""},
        {"/found", 0, 302, ""},                      // only 301 is followed
        {"/no-location", 0, 301, ""},                // "Location:" empty: nowhere to go
        {"/loop", 0, 114, ""},                       // too many redirects
        {"ftp://127.0.0.1/one", 22, -1, ""},         // not a URL this client speaks
        {"http://127.0.0.1:1/one", 0, 107, ""},      // refused
    };
    for (const SCase& c : cases)
    {
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, false);
        std::string path = folder / "answer";
        std::remove(path.c_str());
        receiver.Set_file_path(path.c_str());
        // Paths get the nginx address in front, "/one" becoming base + "/one"; entries with a
        // scheme are used as they stand.
        std::string url = c.url[0] == '/' ? base + c.url : c.url;
        ASSERT_EQ(receiver.Download(url.c_str(), 0), c.started) << c.url;
        if (c.started != 0)
            continue;
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.url;
        Loop_for(50);  // late events of dropped connections report nothing
        EXPECT_EQ(results.results, std::vector<int>{c.error}) << c.url;
        receiver.Close_file();
        // The file must exist exactly when the download succeeded, so the page that nginx sends
        // along with a 404 or a 302 must not end up under the final name.
        EXPECT_EQ(Exists(path), c.error == 0) << c.url;
        if (c.error == 0)
        {
            EXPECT_EQ(Read_all(path), c.content) << c.url;
        }
    }
}

TEST_F(HttpClientFileReceiverTest, TakesOnlyAPlainFileNameFromTheUrl)
{
    // Query and fragment have to be cut off before the last separator is sought:
    // "b?file=../../x#y/z" gives "b", where searching the whole text would give "z". A backslash
    // separates like a slash, "." and ".." are no names, and a URL without a path must not yield
    // its host. An empty name stands for none.
    struct SCase
    {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/download/plugin.7z", "plugin.7z"},
        {"http://h/a/b?file=../../x#y/z", "b"},
        {"http://h/a/..", ""},
        {"http://h/a/.", ""},
        {"http://h/a/", ""},
        {"http://h", ""},
        {"http://h/a\\..\\evil", "evil"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CHttpClientFileReceiver::File_name_of_url(c.url), c.name) << c.url;

    // The current folder belongs to the whole process, so it is restored before the results are
    // judged. They are kept in started and refused until then, because an ASSERT that failed in
    // between would leave the later tests in this folder.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    std::string here = folder / "here";
    mkdir(here.c_str(), 0755);
    ASSERT_EQ(chdir(here.c_str()), 0);
    CHttpClientFileReceiver receiver(&recorder, false);
    int started = Download(receiver, base + "/download/plugin.7z", "");
    CHttpClientFileReceiver nameless(&recorder, false);
    // The URL ends in a slash and no path was set, so there is no name to save under and Download
    // itself answers 2.
    int refused = nameless.Download((base + "/download/").c_str(), 0);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(recorder.Error(), 0);
    EXPECT_EQ(Read_all(here + "/plugin.7z"), "7z archive");
    EXPECT_EQ(refused, 2);
}

// A server of the test's own that answers the size request with size_answer (or closes
// when it is empty), then the body request with body_answer, and then closes; or, when it
// stalls, falls silent instead of closing until the client goes.
std::function<void(int)> Cut_server(std::string size_answer, std::string body_answer, bool stalls = false)
{
    // Captured by value, as the returned function runs after Cut_server and its arguments are
    // gone.
    return [size_answer, body_answer, stalls](int fd) {
        auto end = [&] {
            // Reads and drops bytes until recv reports the end of the connection or an error; that
            // blocking read is the silence the client experiences.
            if (stalls)
                for (char byte; recv(fd, &byte, 1, 0) > 0;)
                {
                }
            shutdown(fd, SHUT_RDWR);
        };
        std::string request;
        char buffer[4096];
        auto read_request = [&] {
            // The search comes before recv because the previous read may already have brought the
            // start of the next request, or all of it. Only the header up to the blank line is
            // erased, 4 being the length of that mark, and the rest is kept for the next call.
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return false;
                request.append(buffer, static_cast<size_t>(n));
            }
            request.erase(0, request.find("\r\n\r\n") + 4);
            return true;
        };
        if (!read_request() || size_answer.empty())
        {
            end();
            return;
        }
        // MSG_NOSIGNAL makes a send to a client that has left fail quietly; without it SIGPIPE
        // would end the test process.
        send(fd, size_answer.data(), size_answer.size(), MSG_NOSIGNAL);
        // A client that gives up after the size answer, as on the 301 without Location, sends no
        // second request, and the body is then not sent.
        if (!read_request())
            return;
        send(fd, body_answer.data(), body_answer.size(), MSG_NOSIGNAL);
        end();
    };
}

TEST_F(HttpClientFileReceiverTest, AServerThatClosesEarlyLeavesOnlyAPartialFile)
{
    // Promises 1000 bytes and delivers 500, so the close falls in the middle of the body.
    std::string body = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'b');
    struct SCase
    {
        const char* what;
        std::string size_answer;
        int error;
        unsigned long long size;
    } cases[] = {
        {"closed before the size answer", "", 108, 0},
        {"301 without Location", "HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", 301, 0},
        {"closed midway, size known", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/1000\r\nContent-Length: 1\r\n\r\nb",
         115, 500},
        {"closed midway, size unknown", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/*\r\nContent-Length: 1\r\n\r\nb",
         108, 500},
    };
    for (const SCase& c : cases)
    {
        CPeer peer(Cut_server(c.size_answer, body));
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, false);
        std::string path = folder / "cut";
        std::remove((path + ".part").c_str());
        receiver.Set_file_path(path.c_str());
        ASSERT_EQ(receiver.Download(("http://127.0.0.1:" + std::to_string(peer.Port()) + "/cut").c_str(), 0), 0);
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.what;
        Loop_for(50);
        EXPECT_EQ(results.results, std::vector<int>{c.error}) << c.what;
        EXPECT_EQ(results.Size(), c.size) << c.what;
        receiver.Close_file();
        EXPECT_FALSE(Exists(path)) << c.what;
        // A ".part" file may exist only if body bytes came. The two cases that fail at the size
        // answer must not leave even an empty one.
        EXPECT_EQ(Exists(path + ".part"), c.size != 0) << c.what;
    }
}

TEST_F(HttpClientFileReceiverTest, AFileThatCannotBeWrittenEndsTheDownload)
{
    // A regular file stands where the path needs a folder, so "plain/one" cannot be created. The
    // test asks for one non-zero result and does not fix which.
    Write_file(folder / "plain", "a file, not a folder");
    CHttpClientFileReceiver receiver(&recorder, false);
    ASSERT_EQ(Download(receiver, base + "/one", folder / "plain/one"), 0);
    EXPECT_EQ(recorder.results.size(), 1u);
    EXPECT_NE(recorder.Error(), 0);
}

TEST_F(HttpClientFileReceiverTest, AServerThatFallsSilentEndsTheDownloadWithinItsTimeOut)
{
    constexpr long long answers_timeout_ms = 6 * test_deadline_ms;  // outlasts every wait here
    std::string body = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'b');
    struct SCase
    {
        const char* what;
        std::string size_answer;
        unsigned long long size;
    } cases[] = {
        {"silent before the size answer", "", 0},
        {"silent midway through the body",
         "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/1000\r\nContent-Length: 1\r\n\r\nb", 500},
    };
    for (const SCase& c : cases)
    {
        CPeer peer(Cut_server(c.size_answer, body, true));
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, false);
        std::string path = folder / "stalled";
        std::remove((path + ".part").c_str());
        receiver.Set_file_path(path.c_str());
        // What the peer sends comes under a time-out that waits for it however busy the
        // machine; from its last byte on, the short one runs.
        ASSERT_EQ(receiver.Download(("http://127.0.0.1:" + std::to_string(peer.Port()) + "/stalled").c_str(),
                                    answers_timeout_ms),
                  0);
        // In the first case size is 0 and this holds at once; in the second it waits until the 500
        // bytes are in. The other half of the condition ends the wait if the download has already
        // finished.
        ASSERT_TRUE(Loop_until([&] { return results.received == c.size || !results.results.empty(); })) << c.what;
        // Set while the download is running. The result awaited next can come in time only if the
        // new value also governs the wait already under way.
        receiver.Set_receive_timeout(200);
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.what;
        // 300 ms is longer than the 200 ms time-out, so a timer left running would fire again and
        // be counted.
        Loop_for(300);  // one result, and no more time-outs after it
        EXPECT_EQ(results.results, std::vector<int>{138}) << c.what;
        EXPECT_EQ(results.timeouts, 1) << c.what;
        EXPECT_EQ(results.Size(), c.size) << c.what;
        receiver.Close_file();
        EXPECT_FALSE(Exists(path)) << c.what;
    }
}

TEST_F(HttpClientFileReceiverTest, AServerThatIgnoresTheRangeSendsTheFileOnce)
{
    std::string content = Pattern(1 << 20, 3);
    // Atomic because the peer's handler counts while the test reads. It and content are declared
    // before the peer, whose handler refers to both.
    std::atomic<int> requests{0};
    CPeer peer([&](int fd) {
        std::string request;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        {
            request.append(buffer, static_cast<size_t>(n));
            // Answers each complete request header, even when several arrive in one recv, so a
            // needless second request would show up in the count.
            for (size_t end; (end = request.find("\r\n\r\n")) != std::string::npos;)
            {
                request.erase(0, end + 4);
                ++requests;
                std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n";
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                send(fd, content.data(), content.size(), MSG_NOSIGNAL);
            }
        }
    });
    struct SCase
    {
        const char* what;
        bool append;
        std::string before;  // in the ".part" file
    } cases[] = {{"new file", false, ""}, {"resumed file", true, content.substr(0, 1000)}};
    for (const SCase& c : cases)
    {
        // Both cases talk to the same peer, so the count starts again for each.
        requests = 0;
        CReceiverRecorder results;
        CHttpClientFileReceiver receiver(&results, c.append);
        std::string path = folder / "whole";
        std::remove(path.c_str());
        if (!c.before.empty())
            Write_bytes(path + ".part", c.before);
        receiver.Set_file_path(path.c_str());
        ASSERT_EQ(receiver.Download(("http://127.0.0.1:" + std::to_string(peer.Port()) + "/whole").c_str(), 0), 0);
        ASSERT_TRUE(Loop_until([&] { return !results.results.empty(); })) << c.what;
        EXPECT_EQ(results.results, std::vector<int>{0}) << c.what;
        // The first answer already carries the whole file, so its body must be used and no second
        // request sent. In the resumed case all 1048576 bytes count as received, not 1047576,
        // because the 1000 bytes in ".part" are given up.
        EXPECT_EQ(requests, 1) << c.what;
        EXPECT_EQ(results.received, content.size()) << c.what;
        EXPECT_EQ(receiver.Get_total(), content.size()) << c.what;
        receiver.Close_file();
        EXPECT_TRUE(Read_all(path) == content) << c.what;
    }
}
}  // namespace
