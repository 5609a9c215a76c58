// Pools of client connections of one kind to a list of server addresses: a standing
// number of open connections kept up by a refill once a second, handed out to users and
// given back, made on demand when none is idle (blocking, or in the background for a
// waiting user), trimmed when they stayed idle beyond the standing number.
//
// A protocol gets its pool by deriving from CTcpConnectionPool<T> and from the event
// interface of T: New_socket makes a connection whose callback is the pool,
// Connection_recycled makes the pool its callback again, and the connection's connect
// result and close events are forwarded to Connection_result and Connection_closed.
//
// T is a value handle over a reference-counted core (copyable, ordered by its core, with
// Is_connected, Set_callback and Connect(host, port, async, timeout)). A pool and all its
// connections belong to the thread that constructed it: its timers fire there, its
// connections report there, and it takes no locks. Users give back every connection they
// took, dead or alive: the pool counts a handed-out connection as live until Recycle.
#pragma once

#include <climits>
#include <list>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "libzorvel/Net/SocketAddress.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/Timer.h"

// Answers a waiting Alloc once: 0 and a connected T, or an error and an empty T
// (105 when the pool is reset or destroyed first).
template <class T>
class IConnectionPoolCallback
{
public:
    virtual ~IConnectionPoolCallback() = default;
    virtual void Alloc_result(int error, T connection) = 0;
};

namespace libzorvel
{
// "CConnectionPool<class C,struct SSocketAddress>::member" for the pool over connection
// class C, as the pool's log lines name their function.
std::string Connection_pool_function(const std::type_info& connection, const char* member);
}

template <class T, class A = SSocketAddress>
class CConnectionPool : public ITimerCallback
{
public:
    static constexpr int error_cancelled = 105;
    static constexpr unsigned int no_minimum = UINT_MAX;

    // Nothing connects until the first refill tick (1000 ms), a connection event or a call.
    // An idle time of 0 means no trimming.
    CConnectionPool(unsigned int standing_count, long long idle_ms)
        : m_standing_count(standing_count),
          m_refill_timer(this),
          m_idle_timer(Make_function_object(this, &CConnectionPool::T_idle, static_cast<void*>(nullptr)), idle_ms)
    {
        m_refill_timer.Start(refill_interval_ms, true);
        m_idle_timer.Start(true);
    }
    ~CConnectionPool() override { Reset(); }

    void Add_address(const A& address) { m_addresses.push_back(address); }

    // An idle connection, or with connect_now a new one connected in the call (the
    // addresses in order, blocking); otherwise an empty T. The connection keeps the pool as
    // its callback until the user sets its own.
    T Alloc(bool connect_now)
    {
        if (m_addresses.empty())
            return T();
        if (!m_idle.empty())
            return take_idle();
        if (!connect_now)
        {
            LOG_PRINTF(255, pool_log_source, alloc_function(), "[%lX]pool not connect on alloc, failed\r\n",
                       identity());
            return T();
        }
        for (const A& address : std::vector<A>(m_addresses.begin(), m_addresses.end()))
        {
            T connection = New_socket();
            int error = Connect(connection, address, false);
            if (error == 0)
            {
                ++m_live_count;
                return connection;
            }
            LOG_PRINTF(255, pool_log_source, alloc_function(), "[%lX]pool connect failed %d\r\n", identity(), error);
        }
        return T();
    }

    // An idle connection at once (into *out when out is set, else through the waiter before
    // this returns), or the waiter waits for a recycled connection, a refill connection or,
    // with connect_now, one connection started for it per address. The connection handed
    // out has no callback. 1 when the pool has no address (the waiter is not called), else 0.
    int Alloc(IConnectionPoolCallback<T>* waiter, bool connect_now, T* out)
    {
        if (m_addresses.empty())
            return 1;
        if (!m_idle.empty())
        {
            T connection = take_idle();
            connection.Set_callback(nullptr);
            if (out)
                *out = connection;
            else
                waiter->Alloc_result(0, connection);
            return 0;
        }
        SWaiter* record = new SWaiter{{}, waiter};  // owned by m_waiters until served or ended
        m_waiters.insert(record);
        if (!connect_now)
            return 0;
        int error = 0;
        for (const A& address : std::vector<A>(m_addresses.begin(), m_addresses.end()))
        {
            T connection = New_socket();
            int result = Connect(connection, address, true);
            if (result != 0)
            {
                error = result;
                continue;
            }
            ++m_connecting_count;
            record->connections.insert(connection);
            m_waiter_connections[connection] = record;
        }
        // Every connect refused at once: nothing will ever answer this wait by itself.
        if (record->connections.empty())
            end_wait(record, error);
        return 0;
    }

    // Gives a connection back, dead or alive.
    void Recycle(T connection)
    {
        if (!connection)
            return;
        if (connection.Is_connected())
        {
            if (!m_waiters.empty())
            {
                serve_first_waiter(connection);
                return;
            }
            refresh_idle_count();
            m_idle.insert(connection);
            Connection_recycled(connection);
            return;
        }
        lower_live_count(1);
        make_connections();
    }

    // Drops every idle connection; they close when their last handle goes.
    void Clear()
    {
        lower_live_count(static_cast<unsigned int>(m_idle.size()));
        drop(m_idle);
        m_minimum_idle = 0;
    }

    // Ends every wait with 105, drops every connection the pool holds and forgets the
    // addresses; only Set_max_idle_time starts a timer again.
    void Reset()
    {
        m_refill_timer.Stop();
        m_idle_timer.Stop();
        // Taken out first, so that a waiter calling the pool from its answer finds it
        // empty (and without an address) rather than half reset.
        std::set<SWaiter*> waiters;
        waiters.swap(m_waiters);
        m_addresses.clear();
        std::set<T> idle, refill;
        idle.swap(m_idle);
        refill.swap(m_refill_connections);
        std::map<T, SWaiter*> waiter_connections;
        waiter_connections.swap(m_waiter_connections);
        m_live_count = 0;
        m_connecting_count = 0;
        m_minimum_idle = 0;
        for (SWaiter* record : waiters)
        {
            IConnectionPoolCallback<T>* waiter = record->waiter;
            drop(record->connections);
            delete record;
            waiter->Alloc_result(error_cancelled, T());
        }
        drop(idle);
        drop(refill);
        for (auto& entry : waiter_connections)
            T(entry.first).Set_callback(nullptr);
    }

    void Set_max_idle_time(long long ms)
    {
        m_idle_timer.Set_interval(ms);
        if (!m_idle_timer.Is_running())
            m_idle_timer.Start(true);
    }

    // The refill: starts connections, in turn over the addresses from the first, until
    // live plus connecting reach the standing count.
    void make_connections()
    {
        if (m_addresses.empty() || Get_total_count() >= m_standing_count)
            return;
        unsigned int missing = m_standing_count - Get_total_count();
        auto address = m_addresses.begin();
        for (unsigned int i = 0; i < missing; ++i)
        {
            T connection = New_socket();
            if (Connect(connection, *address, true) == 0)
            {
                m_refill_connections.insert(connection);
                ++m_connecting_count;
            }
            if (++address == m_addresses.end())
                address = m_addresses.begin();
        }
    }

    // The idle check: connections beyond the standing count that stayed idle through the
    // whole period are dropped.
    void T_idle(void*)
    {
        refresh_idle_count();
        if (m_minimum_idle != no_minimum && m_minimum_idle > m_standing_count)
        {
            unsigned int excess = m_minimum_idle - m_standing_count;
            for (unsigned int i = 0; i < excess && !m_idle.empty(); ++i)
            {
                auto last = std::prev(m_idle.end());
                T connection = *last;
                m_idle.erase(last);
                connection.Set_callback(nullptr);
                lower_live_count(1);
            }
        }
        m_minimum_idle = no_minimum;
    }

    void Time_out(CSimpleTimer*) override { make_connections(); }

protected:
    virtual T New_socket() = 0;
    virtual void Connection_recycled(T connection) = 0;
    virtual int Connect(T connection, const A& address, bool async) = 0;

    // The concrete pool's forwarding of a connection's close.
    void Connection_closed(T connection)
    {
        LOG_PRINTF(254, pool_log_source, closed_function(), "[%lX]pool connection closed \r\n",
                   identity());
        if (m_idle.erase(connection) != 0)
        {
            lower_live_count(1);
            if (m_minimum_idle != 0 && m_minimum_idle != no_minimum)
                --m_minimum_idle;
        }
        make_connections();
    }

    // The concrete pool's forwarding of an asynchronous connect's outcome.
    void Connection_result(T connection, int error)
    {
        if (m_refill_connections.erase(connection) != 0)
        {
            --m_connecting_count;
            if (error != 0)
                return;
            ++m_live_count;
            if (!m_waiters.empty())
            {
                serve_first_waiter(connection);
                return;
            }
            refresh_idle_count();
            m_idle.insert(connection);
            return;
        }
        auto found = m_waiter_connections.find(connection);
        if (found == m_waiter_connections.end())
            return;  // not one the pool is making
        --m_connecting_count;
        SWaiter* record = found->second;
        m_waiter_connections.erase(found);
        record->connections.erase(connection);
        if (error == 0)
        {
            ++m_live_count;
            m_waiters.erase(record);
            serve(record, connection);
            return;
        }
        if (record->connections.empty())
            end_wait(record, error);
    }

    unsigned int Get_live_count() const { return m_live_count; }
    unsigned int Get_connecting_count() const { return m_connecting_count; }
    unsigned int Get_idle_count() const { return static_cast<unsigned int>(m_idle.size()); }
    size_t Get_waiter_count() const { return m_waiters.size(); }

private:
    static constexpr long refill_interval_ms = 1000;
    static constexpr const char* pool_log_source = "libzorvel\\net\\ConnectionPool/ConnectionPool";

    struct SWaiter
    {
        std::set<T> connections;               // being made for this waiter
        IConnectionPoolCallback<T>* waiter;    // not owned
    };

    unsigned int Get_total_count() const { return m_live_count + m_connecting_count; }

    void refresh_idle_count()
    {
        if (m_idle.size() < m_minimum_idle)
            m_minimum_idle = static_cast<unsigned int>(m_idle.size());
    }

    T take_idle()
    {
        T connection = *m_idle.begin();
        m_idle.erase(m_idle.begin());
        refresh_idle_count();
        return connection;
    }

    // A connection never counted (a foreign or twice-recycled one) must not wrap the count
    // round and stop the refill for good.
    void lower_live_count(unsigned int count) { m_live_count = count < m_live_count ? m_live_count - count : 0; }

    void serve_first_waiter(T connection)
    {
        SWaiter* record = *m_waiters.begin();
        m_waiters.erase(m_waiters.begin());
        serve(record, connection);
    }

    // The record has left the waiters: its other connections in progress become ordinary
    // refill connections, and the waiter gets this one without a callback.
    void serve(SWaiter* record, T connection)
    {
        for (const T& other : record->connections)
        {
            m_waiter_connections.erase(other);
            m_refill_connections.insert(other);
        }
        IConnectionPoolCallback<T>* waiter = record->waiter;
        delete record;
        connection.Set_callback(nullptr);
        waiter->Alloc_result(0, connection);
    }

    void end_wait(SWaiter* record, int error)
    {
        m_waiters.erase(record);
        IConnectionPoolCallback<T>* waiter = record->waiter;
        delete record;
        waiter->Alloc_result(error, T());
    }

    // The pool lets go of connections it held: they report nothing more to it.
    static void drop(std::set<T>& connections)
    {
        std::set<T> dropped;
        dropped.swap(connections);
        for (const T& connection : dropped)
            T(connection).Set_callback(nullptr);
    }

    unsigned long identity() const { return reinterpret_cast<unsigned long>(this); }

    static const char* alloc_function()
    {
        static const std::string name = libzorvel::Connection_pool_function(typeid(T), "Alloc");
        return name.c_str();
    }
    static const char* closed_function()
    {
        static const std::string name = libzorvel::Connection_pool_function(typeid(T), "Connection_closed");
        return name.c_str();
    }

    std::set<T> m_idle;
    unsigned int m_standing_count;
    unsigned int m_live_count = 0;
    std::set<SWaiter*> m_waiters;  // owned
    std::list<A> m_addresses;
    CSimpleTimer m_refill_timer;
    CTimer m_idle_timer;
    unsigned int m_minimum_idle = no_minimum;
    std::map<T, SWaiter*> m_waiter_connections;  // into m_waiters
    std::set<T> m_refill_connections;
    unsigned int m_connecting_count = 0;
};

// The TCP layer: connects a connection to the address's host and port without a connect
// time-out.
template <class T>
class CTcpConnectionPool : public CConnectionPool<T, SSocketAddress>
{
public:
    using CConnectionPool<T, SSocketAddress>::CConnectionPool;
    using CConnectionPool<T, SSocketAddress>::Add_address;

    void Add_address(const char* host, unsigned short port) { this->Add_address(SSocketAddress(host, port)); }

protected:
    int Connect(T connection, const SSocketAddress& address, bool async) override
    {
        return connection.Connect(address.host.c_str(), address.port, async, 0);
    }
};
