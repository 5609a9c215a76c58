/*
 * Drives CHttpConnection without a network: bytes go in through Feed and a close through Close,
 * and each callback the parser makes becomes an entry in a text log. The main test compares that
 * log with the expected one for a table of messages, fed whole, cut in two at every position, and
 * byte by byte. This checks both what is parsed and that the way the bytes arrive makes no
 * difference. Two further tests look at how body bytes are handed on and at the limits on header
 * and chunk lines.
 */
#include <gtest/gtest.h>

#include "libzorvel/Protocols/Http/HttpConnection.h"
#include "libzorvel/tests/net/NetTestSupport.h"

namespace
{
// An engine that takes any start line with a space and writes every event into a log;
// consecutive body pieces are folded into one entry, so splits do not change the log.
class CLoggingConnection final : public libzorvel::CHttpConnection
{
public:
    // An empty socket is enough, because the tests call the receiving methods directly.
    CLoggingConnection() : CHttpConnection(CNetSocket()) {}

    void Body(const char* data, unsigned int length) override
    {
        // rfind with position 0 tests for a prefix and does not search further. Only the newest
        // entry is extended, so the "over" between two messages keeps their bodies apart.
        if (!log.empty() && log.back().rfind("body:", 0) == 0)
            log.back().append(data, length);
        else
            log.push_back("body:" + std::string(data, length));
        // Counts the calls before folding, which the log can no longer show.
        ++body_calls;
    }
    void Notify_connection_close() override { log.push_back("closed"); }
    bool Parse_start_line(const char* line) override
    {
        // Logged before it is judged, so a refused line still appears: "R1" has no space and gives
        // "start:R1 | closed".
        log.push_back(std::string("start:") + line);
        return strchr(line, ' ') != nullptr;
    }
    void Header_parsed() override { log.push_back("header"); }
    void Body_over() override { log.push_back("over"); }
    bool Set_receive_header(const char* name, const char* value) override
    {
        // The value arrives here already stripped of blanks, "X: a " being logged as "X=a". The
        // entry is written before the base class gives its verdict, which is why
        // "Content-Length=-1" stands in the log just before "closed". That verdict has to be
        // passed on, or bad lengths and codings would no longer end the connection.
        log.push_back(std::string(name) + "=" + value);
        return CHttpConnection::Set_receive_header(name, value);
    }

    std::string Log() const
    {
        std::string text;
        for (const std::string& entry : log)
            text += (text.empty() ? "" : " | ") + entry;
        return text;
    }
    // The length goes along with the pointer, so a NUL byte in the input reaches the parser like
    // any other byte.
    void Feed(const std::string& bytes) { DataReceived(CNetSocket(), bytes.data(), static_cast<unsigned>(bytes.size())); }
    void Close() { ConnectionClosed(CNetSocket()); }

    std::vector<std::string> log;
    int body_calls = 0;
};

using CLogging = CRefShell<CLoggingConnection>;

// One input and the complete log it must produce, however the input is cut.
struct SCase
{
    const char* name;
    // A NUL has to be added as a std::string of length 1; inside a plain literal it would end the
    // conversion and cut off the rest of the input.
    std::string input;
    // Ends the connection from the peer's side after the last byte. A "closed" in the log of a
    // case without it comes from the parser giving up.
    bool close_after;
    // "over" marks a complete message and "closed" a connection that ended otherwise. A body
    // without length or coding is completed by the close, so it logs "over" alone. A close inside
    // a body of known framing logs "closed" without "over", and one between messages logs both.
    std::string log;
};

// Some rules are easy to miss. The kind of line end must stay the same from the start line to the
// last trailer, so a bare LF in a CR LF message is an error, and so is the reverse. Two equal
// Content-Length lines pass, but two equal Transfer-Encoding lines do not, nor do a length and a
// coding together. Body bytes are handed on before the framing after them is checked: "1", "xyz"
// logs "body:x" and then "closed". Trailer lines are read but not logged.
const SCase cases[] = {
    {"empty lines before the start line", "\r\n\r\nR 1\r\nContent-Length: 2\r\n\r\nab", false,
     "start:R 1 | Content-Length=2 | header | body:ab | over"},
    {"length shorter than the bytes: the rest is the next message",
     "R 1\r\nContent-Length: 5\r\n\r\nhelloR 2\r\nContent-Length: 3\r\n\r\nabc", false,
     "start:R 1 | Content-Length=5 | header | body:hello | over | start:R 2 | Content-Length=3 | header | body:abc | over"},
    {"chunked", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | body:Wikipedia | over"},
    {"chunked with trailer lines", "R 1\r\nTransfer-Encoding: CHUNKED\r\n\r\n1\r\nx\r\n0\r\nX-T: 1\r\n\r\nR 2\r\n", false,
     "start:R 1 | Transfer-Encoding=CHUNKED | header | body:x | over | start:R 2"},
    {"zero length completes before any body byte", "R 1\r\nContent-Length: 0\r\n\r\n", false,
     "start:R 1 | Content-Length=0 | header | over"},
    {"pipelined zero-length messages", "R 1\r\nContent-Length: 0\r\n\r\nR 2\r\nContent-Length: 0\r\n\r\n", false,
     "start:R 1 | Content-Length=0 | header | over | start:R 2 | Content-Length=0 | header | over"},
    {"no length: read until the close", "R 1\r\nX: a \r\n\r\nabc", true, "start:R 1 | X=a | header | body:abc | over"},
    {"white space around a value is not part of it", "R 1\r\nTransfer-Encoding: \tchunked \t\r\n\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | over"},
    {"empty values", "R 1\r\nX-Empty:\r\nX-Blank:  \t\r\nContent-Length: 0\r\n\r\n", false,
     "start:R 1 | X-Empty= | X-Blank= | Content-Length=0 | header | over"},
    {"close inside a length body", "R 1\r\nContent-Length: 9\r\n\r\nabc", true,
     "start:R 1 | Content-Length=9 | header | body:abc | closed"},
    {"close inside a chunked body", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true,
     "start:R 1 | Transfer-Encoding=chunked | header | body:abc | closed"},
    {"close between messages", "R 1\r\nContent-Length: 1\r\n\r\nx", true,
     "start:R 1 | Content-Length=1 | header | body:x | over | closed"},
    {"a repeated equal length is one length", "R 1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", false,
     "start:R 1 | Content-Length=1 | Content-Length=1 | header | body:x | over"},
    {"Connection: close does not override a length", "R 1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nxR 2\r\n",
     false, "start:R 1 | Content-Length=1 | Connection=close | header | body:x | over | start:R 2"},
    // Parse errors: the connection ends, nothing after the error is parsed.
    {"rejected start line", "R1\r\nR 2\r\n", false, "start:R1 | closed"},
    {"header without colon", "R 1\r\nNoColon\r\nR 2\r\n", false, "start:R 1 | closed"},
    {"unknown coding", "R 1\r\nTransfer-Encoding: gzip\r\n\r\n", false, "start:R 1 | Transfer-Encoding=gzip | closed"},
    {"a coding on two lines", "R 1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | Transfer-Encoding=chunked | closed"},
    {"negative length", "R 1\r\nContent-Length: -1\r\n\r\n", false, "start:R 1 | Content-Length=-1 | closed"},
    {"non-numeric length", "R 1\r\nContent-Length: 12abc\r\n\r\n", false, "start:R 1 | Content-Length=12abc | closed"},
    {"length list", "R 1\r\nContent-Length: 1, 1\r\n\r\n", false, "start:R 1 | Content-Length=1, 1 | closed"},
    {"two different lengths", "R 1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", false,
     "start:R 1 | Content-Length=1 | Content-Length=2 | closed"},
    {"length and coding", "R 1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", false,
     "start:R 1 | Content-Length=3 | Transfer-Encoding=chunked | closed"},
    {"coding and length", "R 1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | Content-Length=3 | closed"},
    {"chunk size that is not a number", "R 1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"chunk data not followed by its line end", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxyz", false,
     "start:R 1 | Transfer-Encoding=chunked | header | body:x | closed"},
    {"a chunk size with junk after it", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n5junk\r\nhello\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"a chunk size in C notation", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"blanks before chunk extensions", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n1 ;a=b\r\nx\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | body:x | over"},
    {"a bare LF ending a chunk line", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n1\nx\r\n0\r\n\r\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"a message in bare LF lines", "\nR 1\nContent-Length: 2\n\nab", false,
     "start:R 1 | Content-Length=2 | header | body:ab | over"},
    {"a chunked message in bare LF lines", "R 1\nTransfer-Encoding: chunked\n\n2\nab\n0\nX-T: 1\n\nR 2\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | body:ab | over | start:R 2"},
    {"a CR LF chunk line in a bare LF message", "R 1\nTransfer-Encoding: chunked\n\n2\r\nab\n0\n\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"a CR LF after chunk data in a bare LF message", "R 1\nTransfer-Encoding: chunked\n\n2\nab\r\n0\n\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | body:ab | closed"},
    {"a CR LF trailer line in a bare LF message", "R 1\nTransfer-Encoding: chunked\n\n0\nX-T: 1\r\n\n", false,
     "start:R 1 | Transfer-Encoding=chunked | header | closed"},
    {"a bare LF inside a CR LF message", "R 1\r\nA: x\nContent-Length: 2\r\n\r\nab", false, "start:R 1 | closed"},
    {"a CR LF line inside a bare LF message", "R 1\nA: x\r\n\n", false, "start:R 1 | closed"},
    {"a bare CR in a value", "R 1\r\nA: x\rContent-Length: 2\r\n\r\nab", false, "start:R 1 | closed"},
    {"a bare CR in the start line", "R\r1\r\n\r\n", false, "closed"},
    {"a NUL in a line", "R 1\r\nA: x" + std::string(1, '\0') + "y\r\n\r\n", false, "start:R 1 | closed"},
    {"a folded line", "R 1\r\nA: x\r\n y\r\n\r\n", false, "start:R 1 | A=x | closed"},
    {"white space before the colon", "R 1\r\nContent-Length : 2\r\n\r\nab", false, "start:R 1 | closed"},
    {"an empty name", "R 1\r\n: x\r\n\r\n", false, "start:R 1 | closed"},
};

TEST(HttpConnection, MessagesParseTheSameWholeAndSplitAtEveryByte)
{
    for (const SCase& c : cases)
    {
        // Runs up to and including the size, so the first and last rounds feed an empty piece,
        // which must change nothing. An input of 20 bytes takes 21 connections, each new so that
        // no parser state carries over.
        for (size_t split = 0; split <= c.input.size(); ++split)
        {
            CLogging connection(new CLoggingConnection);
            connection.GetCore()->Feed(c.input.substr(0, split));
            // In the error cases the connection may have ended during the first piece. The second
            // must then add nothing to the log.
            connection.GetCore()->Feed(c.input.substr(split));
            if (c.close_after)
                connection.GetCore()->Close();
            EXPECT_EQ(connection.GetCore()->Log(), c.log) << c.name << ", split at " << split;
        }
        // A single cut leaves long runs intact; here every line end, number and chunk mark is
        // interrupted at each of its bytes.
        CLogging bytewise(new CLoggingConnection);
        for (char byte : c.input)
            bytewise.GetCore()->Feed(std::string(1, byte));
        if (c.close_after)
            bytewise.GetCore()->Close();
        EXPECT_EQ(bytewise.GetCore()->Log(), c.log) << c.name << ", byte by byte";
    }
}

TEST(HttpConnection, ChunkedBodyByteByByteGivesOneBodyCallPerByte)
{
    CLogging connection(new CLoggingConnection);
    for (char byte : std::string("R 1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n"))
        connection.GetCore()->Feed(std::string(1, byte));
    // The 4 bytes of "Wiki" come one at a time and must be handed on at once, not collected until
    // the chunk is full. The chunk sizes and line ends around them cause no call.
    EXPECT_EQ(connection.GetCore()->body_calls, 4);
    EXPECT_EQ(connection.GetCore()->log.back(), "over");
}

TEST(HttpConnection, OversizeHeadersAndEndlessChunkLinesEndTheConnection)
{
    // Each input goes past one bound by a little. The repeated lines are added until their total
    // exceeds max_header_bytes, though each is short, so the bound must hold for the sum. The
    // single trailer line is over it by the 5 bytes of "X-T: ".
    struct
    {
        const char* name;
        std::string input;
    } floods[] = {
        {"start line without end", std::string(libzorvel::CHttpConnection::max_header_bytes + 1, 'A')},
        {"many header lines", "R 1\r\n" + [] {
             std::string lines;
             while (lines.size() <= libzorvel::CHttpConnection::max_header_bytes)
                 lines += "X-Filler: 0123456789012345678901234567890123456789\r\n";
             return lines;
         }()},
        {"chunk-size line without end",
         "R 1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(libzorvel::CHttpConnection::max_chunk_line_bytes + 1, '1')},
        {"trailer lines past the header's bound", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + [] {
             std::string lines;
             while (lines.size() <= libzorvel::CHttpConnection::max_header_bytes)
                 lines += "X-Trailer: 0123456789012345678901234567890123456789\r\n";
             return lines;
         }()},
        {"a trailer line without end", "R 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: " +
                                           std::string(libzorvel::CHttpConnection::max_header_bytes, 't')},
    };
    for (const auto& flood : floods)
    {
        CLogging connection(new CLoggingConnection);
        // Pieces of 1000 bytes make the parser add up what it has taken over many calls; a check
        // on each piece alone would let a long input through. substr shortens the last piece by
        // itself.
        for (size_t at = 0; at < flood.input.size(); at += 1000)
            connection.GetCore()->Feed(flood.input.substr(at, 1000));
        EXPECT_EQ(connection.GetCore()->log.back(), "closed") << flood.name;
        // Bytes that arrive after the end must not start a new message or log anything further.
        connection.GetCore()->Feed("more");
        EXPECT_EQ(connection.GetCore()->log.back(), "closed") << flood.name;
    }
    // Just under the bound is fine.
    CLogging connection(new CLoggingConnection);
    // The whole header comes to max_header_bytes exactly: 2 bytes of "R ", max_header_bytes - 6
    // letters, and 4 bytes for the two line ends. One letter more would go over the bound.
    std::string start = "R " + std::string(libzorvel::CHttpConnection::max_header_bytes - 2 - 2 - 2, 'a');
    connection.GetCore()->Feed(start + "\r\n\r\n");
    // The header is accepted and nothing follows it. Without a length or a coding the body would
    // last until the close, so no "over" is logged yet.
    EXPECT_EQ(connection.GetCore()->log.back(), "header");
}
}  // namespace
