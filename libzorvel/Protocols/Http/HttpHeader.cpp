/*
 * Stores header entries under upper-cased names, which makes lookups case-insensitive, and turns
 * typed values such as lengths, ranges, cookies and credentials into header text and back. The
 * request setters all end in Set_header, so a repeated call replaces the earlier entry.
 * Append_block writes whatever is stored without checking it, so Is_writable has to be asked
 * first.
 */
#include "libzorvel/Protocols/Http/HttpHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/Base64.h"
#include "libzorvel/Utilities/StringUtil.h"

const CHttpVersion HTTP_1_1{1, 1};
const CHttpVersion HTTP_1_0{1, 0};

namespace
{
std::string upper(const char* name)
{
    std::string text(name ? name : "");
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Null or text without digits gives 0, and reading stops at the first character that is not a
// digit, so "12abc" gives 12.
unsigned long long lenient_number(const char* text)
{
    return text ? static_cast<unsigned long long>(strtoll(text, nullptr, 10)) : 0;
}
}  // namespace

std::string CHttpVersion::To_string() const
{
    // Both numbers are unsigned char, so the longest text, "HTTP/255.255", fits with its
    // terminator.
    char text[16];
    snprintf(text, sizeof text, "HTTP/%d.%d", major, minor);
    return text;
}

void SCookie::Reset()
{
    name.clear();
    value.clear();
    path.clear();
}

bool Http_has_line_break(const char* text)
{
    return CStringUtil::Has_line_break(text);
}

void CHttpHeader::Reset()
{
    m_headers.clear();
    m_headers.emplace("CONNECTION", "keep-alive");
}

// Drops all entries of the name, then stores one; a null value leaves the header present but
// empty. The value must not point into an entry of the same name, because the erase frees that
// text before it is copied.
void CHttpHeader::Set_header(const char* name, const char* value)
{
    std::string key = upper(name);
    m_headers.erase(key);
    m_headers.emplace(key, value ? value : "");
}

// Keeps earlier entries, as repeated headers such as Set-Cookie need. CONNECTION already has an
// entry after Reset, so changing it takes Set_header.
void CHttpHeader::Add_header(const char* name, const char* value)
{
    m_headers.emplace(upper(name), value ? value : "");
}

// The pointer lasts only until the entry is erased by Set_header or Reset.
const char* CHttpHeader::Get_header(const char* name) const
{
    auto found = m_headers.find(upper(name));
    return found == m_headers.end() ? nullptr : found->second.c_str();
}

void CHttpHeader::Set_content_length(unsigned long long length)
{
    char text[32];
    snprintf(text, sizeof text, "%llu", length);
    Set_header("CONTENT-LENGTH", text);
}

unsigned long long CHttpHeader::Get_content_length() const
{
    return lenient_number(Get_header("CONTENT-LENGTH"));
}

bool CHttpHeader::Is_writable() const
{
    for (const auto& [name, value] : m_headers)
        if (name.find_first_of("\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return false;
    return true;
}

void CHttpHeader::Append_block(std::string& out) const
{
    for (const auto& [name, value] : m_headers)
    {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
}

bool CHttpRequest::Is_host_set() const
{
    const char* host = Get_host();
    return host && *host;
}

void CHttpRequest::Reset()
{
    m_url.clear();
    CHttpHeader::Reset();
}

// The values 0 and 499 give "bytes=0-499"; 500 and -1 give "bytes=500-".
void CHttpRequest::Set_range(unsigned long long first, long long last)
{
    char end[24] = "";  // the longest number of 64 bits, and more
    if (last >= 0)
        snprintf(end, sizeof end, "%lld", last);
    char text[256];
    snprintf(text, sizeof text, "bytes=%llu-%s", first, end);
    Set_header("RANGE", text);
}

void CHttpRequest::Add_cookie(const char* name, const char* value)
{
    const char* old = Get_header("COOKIE");
    // Cookies share a single header: adding a=1 and then b=2 gives "a=1;b=2". The old text is
    // copied here because Set_header frees it.
    std::string cookie = old && *old ? std::string(old) + ";" : std::string();
    cookie += std::string(name ? name : "") + "=" + (value ? value : "");
    Set_header("COOKIE", cookie.c_str());
}

void CHttpRequest::Set_authentication(const char* user, const char* password)
{
    if (!user || !password)
        return;
    // The receiver splits the pair at the first colon, so the user name must not contain one.
    std::string pair = std::string(user) + ":" + password;
    CDynamicBufferBase<char> encoded = CBase64::Encode(pair.data(), static_cast<unsigned>(pair.size()));
    std::string value = "Basic " + std::string(encoded.Get_data(), encoded.Get_length());
    Set_header("Authorization", value.c_str());
}

unsigned long long CHttpResponse::Get_resource_size() const
{
    if (const char* range = Get_header("CONTENT-RANGE"))
    {
        // In "bytes 0-499/1234" the total is 1234, while CONTENT-LENGTH would count just the part
        // sent. An unknown total, "*", gives 0, as does a missing slash.
        const char* slash = strchr(range, '/');
        return slash ? lenient_number(slash + 1) : 0;
    }
    const char* length = Get_header("CONTENT-LENGTH");
    return length && *length ? lenient_number(length) : 0;
}

// Each SET-COOKIE entry is read into a cookie of its own; when two share a name, the later entry
// wins.
std::map<std::string, SCookie> CHttpResponse::Get_cookies() const
{
    std::map<std::string, SCookie> cookies;
    auto range = m_headers.equal_range("SET-COOKIE");
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        SCookie cookie;
        const std::string& text = entry->second;
        size_t position = 0;
        while (position < text.size())
        {
            size_t end = text.find(';', position);
            if (end == std::string::npos)
                end = text.size();
            std::string segment = text.substr(position, end - position);
            // Splitting at the first '=' keeps later ones in the value: "t=x=y" gives t the value
            // "x=y". Trimming removes the blank after ';', so " path=/" is still recognised as the
            // path.
            size_t equals = segment.find('=');
            if (equals == std::string::npos)
                break;
            std::string name = CStringUtil::Trim(segment.substr(0, equals).c_str());
            std::string value = CStringUtil::Trim(segment.substr(equals + 1).c_str());
            if (name == "path")
                cookie.path = value;
            else if (name == "domain")
                cookie.domain = value;
            else
            {
                cookie.name = name;
                cookie.value = value;
            }
            position = end + 1;
        }
        // An entry that yielded no cookie name, such as a lone "path=/", is dropped.
        if (!cookie.name.empty())
            cookies[cookie.name] = cookie;
    }
    return cookies;
}
