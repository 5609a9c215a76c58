// The couchbase cluster's side for the tests and benchmarks: a vbucket map document and a
// scripted REST port streaming it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libzorvel/tests/net/NetTestSupport.h"

// A map of the servers on 127.0.0.1 at the ports, each vbucket's master given by master(i).
inline std::string Map_document(const std::vector<unsigned short>& ports, size_t vbuckets,
                                const std::function<int(size_t)>& master)
{
    std::string doc = "{\"name\":\"b\",\"vBucketServerMap\":{\"hashAlgorithm\":\"CRC\",\"serverList\":[";
    for (size_t i = 0; i < ports.size(); ++i)
        doc += (i ? ",\"127.0.0.1:" : "\"127.0.0.1:") + std::to_string(ports[i]) + "\"";
    doc += "],\"vBucketMap\":[";
    for (size_t i = 0; i < vbuckets; ++i)
        doc += (i ? ",[" : "[") + std::to_string(master(i)) + ",-1]";
    return doc + "]}}";
}

// The cluster's REST port: answers the streaming request with a chunked body holding the
// current map, then each new map as it is published, until told to close the stream.
class CRestPeer
{
public:
    CRestPeer() : m_peer([this](int fd) { serve(fd); }) {}
    ~CRestPeer()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_peer.Stop();
    }

    void Publish(const std::string& document)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_document = document;
            ++m_generation;
        }
        m_changed.notify_all();
    }
    // Ends the streams open now; the next request is served again.
    void Close_streams()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_close_generation;
        }
        m_changed.notify_all();
    }
    std::vector<std::string> Paths()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_paths;
    }
    unsigned short Port() const { return m_peer.Port(); }

private:
    void serve(int fd)
    {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1)
            head += c;
        size_t start = head.find(' ') + 1;
        std::unique_lock<std::mutex> guard(m_lock);
        m_paths.push_back(head.substr(start, head.find(' ', start) - start));
        int close_generation = m_close_generation;
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        int sent = -1;
        while (!m_stopping && m_close_generation == close_generation)
        {
            if (sent != m_generation)
            {
                std::string chunk = m_document + "\n\n\n\n";
                char size[16];
                snprintf(size, sizeof size, "%zx\r\n", chunk.size());
                answer += size + chunk + "\r\n";
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                answer.clear();
                sent = m_generation;
            }
            m_changed.wait(guard);
        }
        shutdown(fd, SHUT_RDWR);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_document;
    int m_generation = 0;
    int m_close_generation = 0;
    bool m_stopping = false;
    std::vector<std::string> m_paths;
    CPeer m_peer;
};
