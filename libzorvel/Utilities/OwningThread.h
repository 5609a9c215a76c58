// The thread that owns an object only that thread may use (a socket core, which sits in
// its thread's looper and completion port). Check stops a debug build at once when
// another thread calls, as muduo's assertInLoopThread does; a release build checks nothing.
#pragma once

#include <thread>

class COwningThread
{
public:
    // Owned by the constructing thread.
    COwningThread() : m_owner(std::this_thread::get_id()) {}

    // The object moves to the calling thread (an accepted connection handed to a socket
    // thread); the handing over must order this call after the last use on the old owner.
    void Take() { m_owner = std::this_thread::get_id(); }
    bool Is_current() const { return m_owner == std::this_thread::get_id(); }

#ifdef NDEBUG
    void Check(const char*) const {}
#else
    // Ends the process with a message naming function when the caller is not the owner.
    void Check(const char* function) const;
#endif

private:
    std::thread::id m_owner;
};
