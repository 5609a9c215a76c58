// Downloads one "http://" or "https://" URL into one local file: a one-byte ranged GET asks for the
// size, a second GET fetches the body (ranged from the file's size when it resumes in
// append mode), 301 answers are followed, and the body goes to the file through the
// receiving pipeline of CFileReceiver (under the ".part" name until complete). A server
// that ignores the range answers the first GET with the whole resource: that answer is
// the body. The callback hears Connection_result for every connection made,
// Data_received per block, Receive_timeout, and exactly one Result; Get_percentage can
// be polled meanwhile. The time-out given to Download (0: none) bounds the connect and
// every silence of the server: a server that stalls ends the download with 138 after
// the callback's Receive_timeout.
//
// Result numbers: 0 complete; a connect error of the socket; 138 the server fell silent
// for the time-out; an HTTP status other than
// 200, 206 and 301 (a 301 without Location too); 115 a size that differs from the
// announced total, a resumed file longer than it, or a range answer that starts
// elsewhere than asked; 108 the connection closed before the size answer was complete,
// or before the body's answer ended when no total is known; 114 more than
// max_redirects redirects in a row; 22 a URL (or Location) that is not http(s);
// 13 a failed TLS handshake (untrusted chain, wrong name) as the connect error;
// 2 no usable local file name; file errors of the file layer.
#pragma once

#include <string>

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Protocols/Http/HttpClientConnection.h"

class CHttpClientFileReceiver : public CFileReceiver, public IHttpClientCallback
{
public:
    static constexpr int max_redirects = 20;

    CHttpClientFileReceiver(IFileReceiverCallback* callback, bool append);
    ~CHttpClientFileReceiver() override;

    // 0 when the first request is on its way; otherwise the error (no callback follows).
    // Without a local path, the URL's file name is used in the current directory.
    int Download(const char* url, long long timeout_ms);
    void Set_receive_timeout(long long ms);
    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms);
    int Attach(CHttpClientConnection connection);

    void Set_max_speed(unsigned int bytes_per_second) override;
    unsigned int Get_speed() const override;
    void Disconnect() override;
    void Write_error() override;
    void Result(int error) override;
    void Stop_receiving() override;
    void Start_receiving() override;

    void Connection_result(CHttpClientConnection connection, int result) override;
    void Connection_closed(CHttpClientConnection connection) override;
    void Response(CHttpClientConnection connection, unsigned short status) override;
    void Response_body(CHttpClientConnection connection, const char* data, unsigned int length) override;
    void Response_over(CHttpClientConnection connection) override;
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}
    void Receive_timeout(CHttpClientConnection connection) override;

    // The last segment of the URL's path (no query or fragment) as a plain file name;
    // empty when it has none or it is "." or "..".
    static std::string File_name_of_url(const char* url);

private:
    int send_size_request();
    int Send_get_file();
    // A new connection in place of the current one, whose late events are dropped.
    void replace_connection();
    // Disconnects and reports the error.
    void fail(int error);
    bool is_current(const CHttpClientConnection& connection) const { return connection == m_connection; }
    std::string resolve_location(const char* location) const;
    // Checks the answer to a ranged body request before anything is appended: 0 to go
    // on, else the error that ends the download.
    int check_range(unsigned short status);
    // The file already holds the announced total or more: 0 complete, 115 longer than
    // the resource; -1 when there is more to fetch.
    int known_end() const;
    // The size request was answered with the whole resource: it becomes the body. -1 to
    // go on, else the result that ends the download.
    int take_whole_answer();

    CHttpClientConnection m_connection;
    std::string m_url;
    bool m_body_phase = true;
    long long m_timeout = 0;
    int m_redirects = 0;
    // The body request asked for the bytes from m_range_start on.
    bool m_ranged = false;
    uint64_t m_range_start = 0;
    // The body request's answer has begun / has ended.
    bool m_body_started = false;
    bool m_body_ended = false;
    // The connection closed before the body's answer ended.
    bool m_cut_short = false;
};
