// The values an HTTP client and server exchange: a header set (names upper-cased, kept in
// byte order, several entries per name in insertion order), a request (header plus target
// URL), a response (header plus status), the cookie record and the protocol version.
#pragma once

#include <map>
#include <string>

struct CHttpVersion
{
    unsigned char major = 1;
    unsigned char minor = 1;

    // "HTTP/major.minor".
    std::string To_string() const;
    bool operator<(const CHttpVersion& other) const
    {
        return major != other.major ? major < other.major : minor < other.minor;
    }
    bool operator>(const CHttpVersion& other) const { return other < *this; }
    bool operator==(const CHttpVersion& other) const { return major == other.major && minor == other.minor; }
};

extern const CHttpVersion HTTP_1_1;
extern const CHttpVersion HTTP_1_0;

struct SCookie
{
    void Reset();

    std::string value;
    std::string path;
    std::string name;
    std::string domain;
};

class CHttpHeader
{
public:
    using Map = std::multimap<std::string, std::string>;

    CHttpHeader() { Reset(); }
    virtual ~CHttpHeader() = default;

    // Only "CONNECTION: keep-alive" is left.
    void Reset();
    void Set_header(const char* name, const char* value);
    void Add_header(const char* name, const char* value);
    // The earliest entry of the name, or null.
    const char* Get_header(const char* name) const;
    const Map& Get_header_map() const { return m_headers; }

    void Set_content_type(const char* text) { Set_header("CONTENT-TYPE", text); }
    const char* Get_content_type() const { return Get_header("CONTENT-TYPE"); }
    void Set_content_length(unsigned long long length);
    // Read leniently (leading blanks, sign, digits); 0 when absent or empty.
    unsigned long long Get_content_length() const;

    // False when a name or value holds CR or LF: such an entry would end the header early
    // or add lines of its own when written.
    bool Is_writable() const;
    // The header block as it goes on the wire: "NAME: value" lines, then an empty line.
    void Append_block(std::string& out) const;

protected:
    Map m_headers;
};

class CHttpRequest : public CHttpHeader
{
public:
    explicit CHttpRequest(const char* url = "") : m_url(url ? url : "") {}

    void Set_url(const char* url) { m_url = url ? url : ""; }
    const char* Get_url() const { return m_url.c_str(); }
    bool Is_empty() const { return m_url.empty(); }
    void Set_host(const char* host) { Set_header("HOST", host); }
    const char* Get_host() const { return Get_header("HOST"); }
    bool Is_host_set() const;
    void Reset();
    // "bytes=first-last", open-ended when last is negative.
    void Set_range(unsigned long long first, long long last);
    void Add_cookie(const char* name, const char* value);
    // Basic authentication; nothing changes when either is null.
    void Set_authentication(const char* user, const char* password);

private:
    std::string m_url;
};

class CHttpResponse : public CHttpHeader
{
public:
    explicit CHttpResponse(unsigned short status = 0) : m_status(status) {}

    unsigned short Get_status_code() const { return m_status; }
    void Set_status_code(unsigned short status) { m_status = status; }
    // The header set only: the status stays.
    void Reset() { CHttpHeader::Reset(); }
    // The total after '/' of CONTENT-RANGE when present, else CONTENT-LENGTH.
    unsigned long long Get_resource_size() const;
    std::map<std::string, SCookie> Get_cookies() const;

private:
    unsigned short m_status;
};

// True when the text holds CR or LF: it cannot go into a request line or header line.
bool Http_has_line_break(const char* text);
