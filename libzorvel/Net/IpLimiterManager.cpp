/*
 * Keeps one record per address text under m_lock, made by Connected once a limit is set.
 * Disconnected lowers the open count, and the repeating timer clears attempts and drops records
 * with nothing open. An accepted connection without its Disconnected stays counted.
 */
#include "libzorvel/Net/IpLimiterManager.h"

CIpLimiterManager::CIpLimiterManager() : m_second_timer(this)
{
    m_second_timer.Start(1000, true);
}

CIpLimiterManager::~CIpLimiterManager()
{
    m_second_timer.Stop();
}

bool CIpLimiterManager::Connected(const char* address)
{
    CCriticalGuard guard(m_lock);
    if (!If_should_limit())
        return true;
    std::unique_ptr<CIpLimiter>& record = m_table[address];
    if (!record)
    {
        record = std::make_unique<CIpLimiter>();
        record->address = address;
    }
    // Refused attempts count too: with a per-second limit of 2, an address's third call before the
    // next tick returns false and leaves open unchanged.
    ++record->attempts;
    if ((m_max_count == 0 || record->open < m_max_count) &&
        (m_max_count_per_second == 0 || record->attempts <= m_max_count_per_second))
    {
        ++record->open;
        return true;
    }
    return false;
}

void CIpLimiterManager::Disconnected(const char* address)
{
    CCriticalGuard guard(m_lock);
    if (!If_should_limit())
        return;
    auto found = m_table.find(address);
    // A connection accepted while no limit was set was never counted; the zero test keeps open
    // from wrapping to 65535.
    if (found != m_table.end() && found->second->open != 0)
        --found->second->open;
}

void CIpLimiterManager::Time_out(CSimpleTimer*)
{
    CCriticalGuard guard(m_lock);
    for (auto entry = m_table.begin(); entry != m_table.end();)
    {
        entry->second->attempts = 0;
        if (entry->second->open == 0)
            entry = m_table.erase(entry);
        else
            ++entry;
    }
}

size_t CIpLimiterManager::Get_record_count()
{
    CCriticalGuard guard(m_lock);
    return m_table.size();
}
