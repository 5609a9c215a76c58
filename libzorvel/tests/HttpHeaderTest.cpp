#include <gtest/gtest.h>

#include "libzorvel/Protocols/Http/HttpHeader.h"

namespace
{
std::string block(const CHttpHeader& header)
{
    std::string out;
    header.Append_block(out);
    return out;
}

TEST(HttpHeader, NamesAreOneCaseAndWrittenInByteOrderWithRepeatsInInsertionOrder)
{
    CHttpRequest request("/p");
    request.Set_header("Host", "a");
    EXPECT_STREQ(request.Get_header("HOST"), "a");
    request.Set_header("host", "b");
    EXPECT_EQ(request.Get_header_map().count("HOST"), 1u);
    request.Set_content_length(12);
    request.Add_header("X-A", "1");
    request.Add_header("x-a", "2");
    EXPECT_STREQ(request.Get_header("X-a"), "1");
    EXPECT_EQ(block(request), "CONNECTION: keep-alive\r\nCONTENT-LENGTH: 12\r\nHOST: b\r\nX-A: 1\r\nX-A: 2\r\n\r\n");
    EXPECT_EQ(request.Get_header("missing"), nullptr);
}

TEST(HttpHeader, ResetKeepsOnlyKeepAliveAndTheResponseStatus)
{
    CHttpResponse response(404);
    response.Set_header("X", "1");
    response.Reset();
    EXPECT_EQ(response.Get_status_code(), 404);
    EXPECT_EQ(block(response), "CONNECTION: keep-alive\r\n\r\n");
    CHttpRequest request("/a");
    request.Set_host("h");
    request.Reset();
    EXPECT_TRUE(request.Is_empty());
    EXPECT_FALSE(request.Is_host_set());
}

TEST(HttpHeader, RangeCookieAndAuthenticationValues)
{
    CHttpRequest request;
    request.Set_range(0, -1);
    EXPECT_STREQ(request.Get_header("RANGE"), "bytes=0-");
    request.Set_range(100, 199);
    EXPECT_STREQ(request.Get_header("RANGE"), "bytes=100-199");
    request.Add_cookie("a", "1");
    request.Add_cookie("b", "2");
    EXPECT_STREQ(request.Get_header("COOKIE"), "a=1;b=2");
    request.Set_authentication("Aladdin", "open sesame");
    EXPECT_STREQ(request.Get_header("AUTHORIZATION"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    request.Set_authentication(nullptr, "x");
    EXPECT_STREQ(request.Get_header("AUTHORIZATION"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(HttpHeader, ContentLengthAndResourceSize)
{
    struct
    {
        const char* range;
        const char* length;
        unsigned long long size;
    } cases[] = {
        {nullptr, "1234", 1234},
        {nullptr, nullptr, 0},
        {"bytes 0-99/1234", "100", 1234},
        {"bytes 0-0/*", "1", 0},
        {"bytes 0-99", "100", 0},
    };
    for (const auto& c : cases)
    {
        CHttpResponse response(200);
        if (c.range)
            response.Set_header("Content-Range", c.range);
        if (c.length)
            response.Set_header("Content-Length", c.length);
        EXPECT_EQ(response.Get_resource_size(), c.size) << (c.range ? c.range : "-");
    }
    CHttpHeader header;
    header.Set_header("CONTENT-LENGTH", "  42abc");
    EXPECT_EQ(header.Get_content_length(), 42u);
}

TEST(HttpHeader, CookiesFromSetCookieEntries)
{
    CHttpResponse response(200);
    response.Add_header("Set-Cookie", "sid=abc; path=/; domain=srv");
    response.Add_header("Set-Cookie", "path=/");
    response.Add_header("Set-Cookie", "a=1; secure; b=2");
    response.Add_header("Set-Cookie", "Path=x");
    std::map<std::string, SCookie> cookies = response.Get_cookies();
    ASSERT_EQ(cookies.size(), 3u);
    EXPECT_EQ(cookies["sid"].value, "abc");
    EXPECT_EQ(cookies["sid"].path, "/");
    EXPECT_EQ(cookies["sid"].domain, "srv");
    EXPECT_EQ(cookies["a"].value, "1");
    EXPECT_EQ(cookies["Path"].value, "x");
}

TEST(HttpHeader, LineBreaksInNamesOrValuesMakeTheHeaderUnwritable)
{
    CHttpHeader header;
    EXPECT_TRUE(header.Is_writable());
    for (const char* value : {"a\r\nX-Injected: 1", "a\n", "\rb"})
    {
        CHttpHeader bad;
        bad.Set_header("X", value);
        EXPECT_FALSE(bad.Is_writable()) << value;
    }
    CHttpHeader bad_name;
    bad_name.Set_header("X\r\nY", "1");
    EXPECT_FALSE(bad_name.Is_writable());
    EXPECT_TRUE(Http_has_line_break("/a\r\nGET /b"));
    EXPECT_FALSE(Http_has_line_break("/a?b=c"));
}

TEST(HttpHeader, VersionTextAndOrder)
{
    EXPECT_EQ(HTTP_1_1.To_string(), "HTTP/1.1");
    EXPECT_EQ(HTTP_1_0.To_string(), "HTTP/1.0");
    EXPECT_TRUE(HTTP_1_0 < HTTP_1_1);
    EXPECT_TRUE((CHttpVersion{2, 0} > HTTP_1_1));
}
}  // namespace
