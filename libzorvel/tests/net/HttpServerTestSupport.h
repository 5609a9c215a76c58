// An HTTP server's callback for the tests and benchmarks of many clients that never read.
#pragma once

#include <algorithm>
#include <map>
#include <string>

#include "libzorvel/Protocols/Http/HttpServer.h"
#include "platform/base/Clock.h"

// Answers every request with a page of 2 KiB and keeps nothing of it: what the process
// holds is the open connections' own. Notes when each connection was last answered and,
// of the closed ones, the longest time from that answer to the close.
class CLeanServer : public IHttpServerCallback
{
public:
    void New_connection(CHttpServerConnection connection) override
    {
        ++connections;
        open[connection] = 0;
    }
    void Connection_closed(CHttpServerConnection connection) override
    {
        ++closed;
        auto found = open.find(connection);
        if (found == open.end())
            return;
        if (found->second != 0)
            slowest_close_ms = std::max(slowest_close_ms, GetTickCount64() - Close_clock_start(found->second));
        open.erase(found);
    }
    void Request(CHttpServerConnection, EHttpRequestMethod, const char*) override {}
    void Request_body(CHttpServerConnection, const char*, unsigned int) override {}
    void Request_over(CHttpServerConnection connection) override
    {
        CHttpResponse response(200);
        response.Set_content_length(page.size());
        connection.Send_response(response);
        connection.Send_body(page.data(), static_cast<unsigned int>(page.size()));
        last_answer = open[connection] = GetTickCount64();
    }
    void Data_sent(CHttpServerConnection) override {}

    // When a connection's close is timed from: its last answer, or the end of the accepting,
    // whichever is later (see clock_floor).
    unsigned long long Close_clock_start(unsigned long long answered) const { return std::max(answered, clock_floor); }

    const std::string page = std::string(2048, 'p');
    // The open connections, each with the tick of its last answer (0 before the first).
    std::map<CHttpServerConnection, unsigned long long> open;
    int connections = 0;
    int closed = 0;
    unsigned long long last_answer = 0;  // of any connection
    unsigned long long slowest_close_ms = 0;
    // While a thousand clients connect at once, the server's thread delivers their completions
    // without a pause and its timers wait until the accepting ends; a close is timed from then
    // at the earliest.
    unsigned long long clock_floor = 0;
};
