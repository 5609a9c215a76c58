// The platform-neutral part of a thread's work loop: once per cycle it runs the thread's
// queued calls, then polls every registered updatee.
#pragma once

#include <atomic>
#include <set>

#include "libzorvel/Utilities/Updatee.h"

class CLooperBase : public IThreadEndObserver
{
public:
    CLooperBase();
    CLooperBase(const CLooperBase&) = delete;
    CLooperBase& operator=(const CLooperBase&) = delete;
    ~CLooperBase() override;

    void Stop_work() override { Stop(); }
    // Sets the stop flag; the loop returns at its next check. Any thread may call it.
    virtual void Stop() { m_stop = true; }

    // Stores the interval, clears the stop flag and loops until the loop ends; then the
    // interval is what it was before.
    void Run(unsigned int interval_ms);
    // One cycle; false when an updatee asked the loop to end.
    bool Update();

    void AddStaticUpdate(IUpdatee* updatee);
    void RemoveStaticUpdate(IUpdatee* updatee);

    unsigned int Get_interval() const { return m_interval; }
    void Set_has_io_timeout(bool has_io_timeout) { m_has_io_timeout = has_io_timeout; }

protected:
    virtual void Run_impl() = 0;

    // Another thread reaches a looper through its thread's end observer (End, Stop_work)
    // and the looper manager's set (Stop_all_loopers), and calls into it. So the looper
    // joins both only once it is whole: the most-derived constructor calls attach last.
    void attach();
    // Leaves both, each under its lock, so that a stop under way has returned and none
    // comes after: the most-derived destructor calls it first, while the looper is still
    // whole. Calling it again does nothing.
    void detach();

    unsigned int Get_looper_interval() const { return m_has_io_timeout ? 0 : m_interval; }
    bool Has_io_timeout() const { return m_has_io_timeout; }
    bool Should_stop() const { return m_stop; }

private:
    std::atomic<bool> m_stop{false};
    std::set<IUpdatee*> m_updatees;  // not owned: each leaves on its own thread before it goes
    bool m_set_changed = false;
    unsigned int m_interval = 0;
    bool m_has_io_timeout = false;
    bool m_attached = false;
};
