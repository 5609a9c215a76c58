// Bytes per second of one direction of a socket: a budget under a limit, and the speed
// measured as the average of a window of per-second counts.
#pragma once

#include <deque>

class CSpeedCalculator
{
public:
    static constexpr unsigned int unlimited = 0xFFFFFFFFu;
    static constexpr unsigned int max_window = 1000;

    // What may still move in the current second (unlimited without a limit).
    unsigned int Get_budget() const
    {
        if (m_limit == 0)
            return unlimited;
        return m_count >= m_limit ? 0 : m_limit - m_count;
    }
    void Add(unsigned int bytes) { m_count += bytes; }
    // The end of a second.
    void Tick();
    void Reset();

    void Set_limit(unsigned int limit) { m_limit = limit; }
    unsigned int Get_speed() const { return m_speed; }
    void Set_suspended(bool suspended) { m_suspended = suspended; }

private:
    unsigned int m_limit = 0;
    unsigned int m_speed = 0;
    unsigned int m_count = 0;
    std::deque<unsigned int> m_window;
    unsigned int m_window_sum = 0;
    bool m_suspended = false;
};
