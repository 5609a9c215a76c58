// A server's address as pools and protocol managers key their maps: host text (a name or
// a dotted IPv4 address, kept byte for byte) and port.
#pragma once

#include <string>

struct SSocketAddress
{
    SSocketAddress() = default;
    SSocketAddress(const char* host, unsigned short port) : host(host), port(port) {}
    // "host:port"; without a ':' the whole text is the host and the port is 0. The port
    // is atoi of the text behind the first ':', cut to 16 bits.
    explicit SSocketAddress(const char* text);

    bool operator==(const SSocketAddress& other) const { return host == other.host && port == other.port; }
    // Hosts as byte strings first, then ports.
    bool operator<(const SSocketAddress& other) const
    {
        int order = host.compare(other.host);
        return order != 0 ? order < 0 : port < other.port;
    }

    std::string host;
    unsigned short port = 0;
};
