/*
 * Turns per-second byte counts into a moving average: Tick moves the count into the window, keeps
 * the running sum in step and divides.
 */
#include "libzorvel/Net/SpeedCalculator.h"

void CSpeedCalculator::Tick()
{
    if (m_suspended)
    {
        m_count = 0;
        return;
    }
    if (m_count == 0)
    {
        if (m_window.empty())
            return;
        // The last average was already 0, so m_speed can stay.
        if (m_window_sum == 0)
        {
            m_window.clear();
            return;
        }
        // A quiet second lengthens the window, which lowers the average.
        if (m_window.size() > max_window)
        {
            m_window_sum -= m_window.front();
            m_window.pop_front();
        }
        m_window.push_back(0);
    }
    else
    {
        // A busy second replaces the oldest entry: {100, 0} averages 50, then 200 bytes make {0,
        // 200}, 100.
        if (!m_window.empty())
        {
            m_window_sum -= m_window.front();
            m_window.pop_front();
        }
        m_window.push_back(m_count);
        m_window_sum += m_count;
    }
    m_speed = m_window_sum / static_cast<unsigned int>(m_window.size());
    m_count = 0;
}

void CSpeedCalculator::Reset()
{
    m_speed = 0;
    m_count = 0;
    m_window.clear();
    m_window_sum = 0;
}
