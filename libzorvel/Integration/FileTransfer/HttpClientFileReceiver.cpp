/*
 * Downloads one resource over HTTP into a local file, normally in two requests: a one-byte range
 * request that learns the total size, then the request for the body, ranged when an appended file
 * already holds bytes. m_body_phase tells which of the two an answer belongs to, and
 * m_body_started opens the way for body bytes to the file. The connection's events drive
 * everything after Download; a redirect starts it again on a new connection. A server that answers
 * the first request with the whole resource is taken at once, without a second request.
 */
#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Integration\\FileTransfer\\HttpClientFileReceiver";
bool is_http_url(const char* url)
{
    return CHttpUtil::Web_scheme_length(url) != 0;
}

// The first number of a CONTENT-RANGE value "bytes first-last/size"; -1 when unreadable.
long long range_first(const char* value)
{
    if (!value)
        return -1;
    while (*value == ' ')
        ++value;
    if (strncasecmp(value, "bytes", 5) == 0)
        value += 5;
    while (*value == ' ' || *value == '=')
        ++value;
    if (*value < '0' || *value > '9')
        return -1;
    return atoll(value);
}
}

CHttpClientFileReceiver::CHttpClientFileReceiver(IFileReceiverCallback* callback, bool append)
    : CFileReceiver(callback, append), m_connection(this)
{
}

CHttpClientFileReceiver::~CHttpClientFileReceiver()
{
    // The callback goes first, so that nothing the disconnect raises reaches an object being
    // destroyed.
    m_connection.Set_callback(nullptr);
    m_connection.Disconnect();
}

std::string CHttpClientFileReceiver::File_name_of_url(const char* url)
{
    std::string text = url ? url : "";
    if (is_http_url(text.c_str()))
    {
        size_t path = text.find('/', CHttpUtil::Web_scheme_length(text.c_str()));
        text = path == std::string::npos ? std::string() : text.substr(path);
    }
    size_t end = text.find_first_of("?#");
    if (end != std::string::npos)
        text.erase(end);
    size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    // Names that mean a folder, or that a C string would cut short, count as no name; Download
    // then returns CRT_ENOENT.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos)
        return "";
    return name;
}

int CHttpClientFileReceiver::Download(const char* url, long long timeout_ms)
{
    // Cleared on every call, which is why Response saves the count around its own call for a
    // redirect.
    m_redirects = 0;
    Set_receive_timeout(timeout_ms);
    if (!is_http_url(url))
        return CRT_EINVAL;
    m_url = url;
    // A name taken from the URL stays as the file path, so after a redirect the file keeps the
    // name from the first URL.
    if (!*Get_file_path())
    {
        std::string name = File_name_of_url(url);
        if (name.empty())
            return CRT_ENOENT;
        Set_file_path(name.c_str());
    }
    // With a total already known, set by the owner or learned before a redirect, the size request
    // is skipped.
    if (Get_total() == 0)
    {
        m_body_phase = false;
        return send_size_request();
    }
    m_body_phase = true;
    return Send_get_file();
}

int CHttpClientFileReceiver::send_size_request()
{
    // The file is not opened in this phase, so Prepare_file has not cleared the over mark; while
    // it is set, Response would ignore the answer.
    Prepare();
    CHttpRequest request(m_url.c_str());
    // One byte is enough: the answer's range header names the full size, as in "bytes 0-0/5000".
    request.Set_range(0, 0);
    int error = m_connection.Get(request, m_timeout, HTTP_1_1);
    if (error != 0)
        m_connection.Disconnect();
    return error;
}

int CHttpClientFileReceiver::Send_get_file()
{
    if (int error = Prepare_file())
    {
        m_connection.Disconnect();
        return error;
    }
    // In append mode this is what the file already holds. With a total of 5000, position 2000
    // requests the bytes from 2000 on, 5000 ends with success without a request, and 6000 returns
    // CRT_EMSGSIZE.
    uint64_t position = Get_bytes_transfered();
    int end = known_end();
    if (end >= 0)
    {
        m_connection.Disconnect();
        if (end != 0)
            return end;
        // The end is reported here and 0 returned, so that callers do not end the transfer a
        // second time.
        Result(0);
        return 0;
    }
    CHttpRequest request(m_url.c_str());
    m_ranged = Is_append() && position != 0;
    m_range_start = position;
    if (m_ranged)
        request.Set_range(position, -1);
    m_body_started = m_body_ended = m_cut_short = false;
    int error = m_connection.Get(request, m_timeout, HTTP_1_1);
    if (error != 0)
        m_connection.Disconnect();
    return error;
}

// Answers -1 while there is something to fetch or the total is unknown, 0 when the file is
// complete, and CRT_EMSGSIZE when it holds more than the total.
int CHttpClientFileReceiver::known_end() const
{
    uint64_t position = Get_bytes_transfered();
    uint64_t total = Get_total();
    if (total == 0 || position < total)
        return -1;
    return position > total ? CRT_EMSGSIZE : 0;
}

// Returns -1 when the body may flow into the file; any other value, 0 for an already complete file
// included, ends the transfer through fail.
int CHttpClientFileReceiver::take_whole_answer()
{
    Set_total(m_connection.Get_response().Get_resource_size());
    m_body_phase = true;
    LOG_PRINTF(254, log_source, "CHttpClientFileReceiver::take_whole_answer", "total got: %llu, whole answer\r\n",
               static_cast<unsigned long long>(Get_total()));
    if (int error = Prepare_file())
        return error;
    int end = known_end();
    if (end >= 0)
        return end;
    // A resumed file starts afresh: the answer begins at the resource's first byte.
    uint64_t position = Get_bytes_transfered();
    // Send_get_file, which usually sets these, is not run on this path. They make check_range
    // reopen a file that has earlier bytes in it.
    m_ranged = Is_append() && position != 0;
    m_range_start = position;
    m_body_ended = m_cut_short = false;
    if (int error = check_range(200))
        return error;
    // Set last, once the file is ready at its first byte: Response_body drops whatever arrives
    // before.
    m_body_started = true;
    return -1;
}

void CHttpClientFileReceiver::replace_connection()
{
    // Clearing the callback before the disconnect keeps the deliberate close from being taken for
    // a broken download. The new connection knows nothing of the time-out, so it is set again.
    m_connection.Set_callback(nullptr);
    m_connection.Disconnect();
    m_connection = CHttpClientConnection(this);
    m_connection.Set_receive_timeout(m_timeout);
}

// Also the way to a successful end: Response passes on the 0 of take_whole_answer.
void CHttpClientFileReceiver::fail(int error)
{
    m_connection.Disconnect();
    Result(error);
}

void CHttpClientFileReceiver::Set_receive_timeout(long long ms)
{
    // Kept here as well as in the connection, because later requests, replacement connections and
    // redirects need it again.
    m_timeout = ms;
    m_connection.Set_receive_timeout(ms);
}

int CHttpClientFileReceiver::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    Set_receive_timeout(timeout_ms);
    return m_connection.Connect(host, port, async, timeout_ms);
}

int CHttpClientFileReceiver::Attach(CHttpClientConnection connection)
{
    // The file comes first: if it cannot be opened, the present connection stays in place
    // untouched.
    if (int error = Prepare_file())
        return error;
    if (connection != m_connection)
        m_connection.Set_callback(nullptr);
    m_connection = connection;
    m_connection.Set_callback(this);
    return 0;
}

void CHttpClientFileReceiver::Set_max_speed(unsigned int bytes_per_second)
{
    m_connection.Set_max_receive_speed(bytes_per_second);
}

unsigned int CHttpClientFileReceiver::Get_speed() const
{
    return m_connection.Get_receive_speed();
}

void CHttpClientFileReceiver::Disconnect()
{
    m_connection.Disconnect();
}

void CHttpClientFileReceiver::Write_error()
{
    if (m_connection && m_connection.Is_connected())
        m_connection.Disconnect();
}

void CHttpClientFileReceiver::Stop_receiving()
{
    m_connection.Stop_receiving();
}

void CHttpClientFileReceiver::Start_receiving()
{
    m_connection.Start_receiving();
}

std::string CHttpClientFileReceiver::resolve_location(const char* location) const
{
    std::string target = location;
    if (target.find("://") != std::string::npos)
        return target;  // absolute (a scheme other than http(s) is refused by Download)
    size_t scheme_length = CHttpUtil::Web_scheme_length(m_url.c_str());
    size_t path = m_url.find('/', scheme_length);
    std::string origin = path == std::string::npos ? m_url : m_url.substr(0, path);
    // Tested before the single slash, which would match too and turn the new host into a path on
    // the old one.
    if (target.compare(0, 2, "//") == 0)
        return m_url.substr(0, scheme_length - 2) + target;
    if (!target.empty() && target[0] == '/')
        return origin + target;
    std::string base = path == std::string::npos ? "/" : m_url.substr(path);
    size_t end = base.find_first_of("?#");
    if (end != std::string::npos)
        base.erase(end);
    // The base begins with a slash in either case, so the search finds one and the folder part
    // remains.
    base.erase(base.find_last_of('/') + 1);
    return origin + base + target;
}

int CHttpClientFileReceiver::check_range(unsigned short status)
{
    if (!m_ranged)
        return 0;
    if (status == 200)
    {
        // The server sends the whole resource: start the file afresh instead of appending it.
        Close_file();
        // Prepare_file opens by the current mode and does nothing while a file is open, hence the
        // close and the switch. Append mode returns even after an error, since it is the owner's
        // setting.
        Set_append(false);
        int error = Prepare_file();
        Set_append(true);
        return error;
    }
    // The bytes are appended, so they must begin exactly where the file ends: after a request from
    // 2000, "bytes 2000-4999/5000" passes, while "bytes 0-4999/5000" or a missing header gives
    // CRT_EMSGSIZE.
    long long first = range_first(m_connection.Get_response().Get_header("CONTENT-RANGE"));
    return first >= 0 && static_cast<uint64_t>(first) == m_range_start ? 0 : CRT_EMSGSIZE;
}

void CHttpClientFileReceiver::Response(CHttpClientConnection connection, unsigned short status)
{
    if (!is_current(connection) || Is_over())
        return;
    // A server without ranges answers the size request of an empty resource with 416 and
    // its size: that is a size answer too.
    bool size_answer = !m_body_phase && status == 416;
    if (status == 200 || status == 206 || size_answer)
    {
        // A server that ignores the range sends the whole resource to the size request:
        // that answer is the body, and the resource is not fetched a second time.
        if (!m_body_phase && status == 200)
        {
            int end = take_whole_answer();
            if (end >= 0)
                fail(end);
            return;
        }
        // The size is read in Response_over, when this answer is finished and the connection is
        // free for the next request.
        if (!m_body_phase)
            return;
        // Checked before m_body_started is set, because the check may close and reopen the file
        // that the body goes to.
        if (int error = check_range(status))
        {
            fail(error);
            return;
        }
        m_body_started = true;
        return;
    }
    if (status == 301)
    {
        const char* header = m_connection.Get_response().Get_header("LOCATION");
        // Copied into a string, since the connection that holds the response is replaced below.
        std::string location = CStringUtil::Trim(header ? header : "");
        if (location.empty())
        {
            fail(status);
            return;
        }
        // Counted before the comparison, so exactly max_redirects redirects are followed and the
        // next one fails.
        if (++m_redirects > max_redirects)
        {
            fail(CRT_ELOOP);
            return;
        }
        // Must come before Download, which overwrites m_url, the base for a relative location.
        std::string target = resolve_location(location.c_str());
        replace_connection();
        // Without this the count would restart at each redirect and a loop of them would never
        // reach the limit.
        int redirects = m_redirects;
        int error = Download(target.c_str(), m_timeout);
        m_redirects = redirects;
        if (error != 0)
            fail(error);
        return;
    }
    // The HTTP status itself becomes the transfer's error, for example 404.
    fail(status);
}

void CHttpClientFileReceiver::Response_body(CHttpClientConnection connection, const char* data, unsigned int length)
{
    if (!is_current(connection) || Is_over() || !m_body_phase || !m_body_started)
        return;
    // The returned error needs no handling: it means that the transfer has already ended, and
    // later blocks stop at the test above.
    Write_file(data, length);
}

void CHttpClientFileReceiver::Response_over(CHttpClientConnection connection)
{
    if (!is_current(connection) || Is_over())
        return;
    if (m_body_phase)
    {
        if (!m_body_started)
            return;
        // Set before Data_over, as writes may still be under way: a close that comes meanwhile is
        // then ignored by Connection_closed.
        m_body_ended = true;
        Data_over();
        return;
    }
    const CHttpResponse& response = m_connection.Get_response();
    Set_total(response.Get_resource_size());
    const char* close = response.Get_header("CONNECTION");
    bool closing = close && strcasecmp(close, "close") == 0;
    // Set before the request goes out, so that the next answer is handled as file content and not
    // as another size answer.
    m_body_phase = true;
    LOG_PRINTF(254, log_source, "CHttpClientFileReceiver::Response_over", "total got: %llu,Send_get_file()\r\n",
               static_cast<unsigned long long>(Get_total()));
    // The body request goes on a new connection when this one is about to close.
    if (closing)
        replace_connection();
    if (int error = Send_get_file())
        fail(error);
}

void CHttpClientFileReceiver::Connection_result(CHttpClientConnection connection, int result)
{
    if (!is_current(connection))
        return;
    CFileReceiver::Connection_result(result);
    if (result != 0)
        Result(result);
}

void CHttpClientFileReceiver::Connection_closed(CHttpClientConnection connection)
{
    if (!is_current(connection) || Is_over())
        return;
    if (m_body_phase && m_body_ended)
        return;
    // Cut short: what arrived is written first; then the size check tells (115), or,
    // without a total to check, the close itself is the error.
    if (m_body_phase && m_body_started && Is_file_open())
    {
        m_cut_short = true;
        Data_over();
    }
    else
        Result(CRT_ECONNRESET);
}

void CHttpClientFileReceiver::Result(int error)
{
    // Without a total there is no size to compare, and a cut body would pass as success. With a
    // total of 5000 and 3000 bytes written, the size check reports the error instead.
    if (error == 0 && m_cut_short && Get_total() == 0)
        error = CRT_ECONNRESET;
    CFileReceiver::Result(error);
}

void CHttpClientFileReceiver::Receive_timeout(CHttpClientConnection connection)
{
    if (!is_current(connection) || Is_over())
        return;
    // The callback may end the transfer itself, so the over mark is tested again afterwards to
    // avoid a second end.
    if (Get_callback())
        Get_callback()->Receive_timeout(this);
    // A server that stalls must not hold the download for ever.
    if (!Is_over())
        fail(CRT_ETIMEDOUT);
}
