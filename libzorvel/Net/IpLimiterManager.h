// Per peer address: at most so many simultaneous connections and so many connection
// attempts per second (0: no limit). The TCP server asks on accept; the socket reports
// its end. Any thread may call it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Timer.h"

struct CIpLimiter
{
    std::string address;
    unsigned short open = 0;
    unsigned short attempts = 0;
};

class CIpLimiterManager : public CSingleton<CIpLimiterManager, 128>, public ITimerCallback
{
    friend class CSingleton<CIpLimiterManager, 128>;

public:
    void Set_max_count(unsigned short count) { m_max_count = count; }
    void Set_max_count_per_second(unsigned short count) { m_max_count_per_second = count; }
    unsigned short Get_max_count() const { return m_max_count; }
    unsigned short Get_max_count_per_second() const { return m_max_count_per_second; }
    bool If_should_limit() const { return m_max_count != 0 || m_max_count_per_second != 0; }

    // Counts the attempt; true when the connection may stand (it then counts as open).
    bool Connected(const char* address);
    void Disconnected(const char* address);

    // The end of a second: attempts start again from 0, addresses without open
    // connections are forgotten.
    void Time_out(CSimpleTimer* timer) override;
    size_t Get_record_count();

private:
    CIpLimiterManager();
    ~CIpLimiterManager() override;

    std::map<std::string, std::unique_ptr<CIpLimiter>> m_table;
    unsigned short m_max_count = 0;
    unsigned short m_max_count_per_second = 0;
    CSimpleTimer m_second_timer;
    CCritical m_lock;
};
