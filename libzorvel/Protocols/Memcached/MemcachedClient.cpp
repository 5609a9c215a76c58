/*
 * Spreads memcached operations over the configured servers. The hash of a key, modulo the number
 * of servers, picks one server object, and the operation is packed into a record and handed to it.
 * The list is filled by the constructor and stays unchanged until the destructor, so a key keeps
 * its server for the client's whole life.
 */
#include "libzorvel/Protocols/Memcached/MemcachedClient.h"

#include "libzorvel/Protocols/Memcached/MemcachedManager.h"

unsigned int CMemcachedClient::One_at_a_time(const char* key, unsigned int length)
{
    unsigned int h = 0;
    for (unsigned int i = 0; i < length; ++i)
    {
        // Sign extension matters for bytes from 0x80 up: 0xE9 is taken as -23 and adds 0xFFFFFFE9,
        // not 0xE9, which gives another hash and so possibly another server.
        h += static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(key[i])));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

CMemcachedClient::CMemcachedClient()
{
    for (const SSocketAddress& address : CMemcachedManager::Instance().Get_server_vector())
        m_servers.push_back(std::make_unique<CMemcachedServer>(address));
}

CMemcachedClient::~CMemcachedClient()
{
    // Out of the list before they go: a server ending its work finds no sibling to reach.
    std::vector<std::unique_ptr<CMemcachedServer>> servers;
    servers.swap(m_servers);
}

CMemcachedServer* CMemcachedClient::locate_server(const char* key, unsigned short key_length)
{
    if (m_servers.empty())
        return nullptr;
    // Both the number and the order of the servers decide the placement: hash 10 goes to index 1
    // of 3 servers, but to index 2 of 4.
    return m_servers[One_at_a_time(key, key_length) % m_servers.size()].get();
}

int CMemcachedClient::send_operation(IMemcachedOperator* op, EMemcachedOpcode opcode, const char* key,
                                     unsigned short key_length, const char* value, unsigned int value_length,
                                     unsigned int expiration, unsigned int flags, unsigned long long delta)
{
    CMemcachedServer* server = locate_server(key, key_length);
    if (!server)
        return error_no_server;
    if (op)
        op->Operator_thread().Bind(Get_thread());
    CMemcachedServer::SPending operation{op,
                                         opcode,
                                         std::string(key, key_length),
                                         value ? std::string(value, value_length) : std::string(),
                                         expiration,
                                         flags,
                                         0,
                                         delta};
    return server->Operation(operation);
}

void CMemcachedClient::Cancel_operation(IMemcachedOperator* op)
{
    // The operator alone does not tell which key, and so which server, it was used with: all are
    // asked.
    for (const std::unique_ptr<CMemcachedServer>& server : m_servers)
        server->Cancel_operation(op);
}
