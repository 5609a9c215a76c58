// The thread that owns an object only that thread may use (a socket core, which sits in
// its thread's looper and completion port; a running timer; the UI thread's window state).
// Check stops a debug build at once when another thread calls, as muduo's
// assertInLoopThread does; a release build (NDEBUG) checks nothing.
#pragma once

#include <thread>

#ifdef NDEBUG
inline void Check_owning_thread(bool, const char*) {}
#else
// For state that knows its thread another way (the UI thread): ends the process with a
// message naming function unless on_owner.
void Check_owning_thread(bool on_owner, const char* function);
#endif

class COwningThread
{
public:
    // Owned by the constructing thread.
    COwningThread() : m_owner(std::this_thread::get_id()) {}

    // The object moves to the calling thread (an accepted connection handed to a socket
    // thread); the handing over must order this call after the last use on the old owner.
    void Take() { m_owner = std::this_thread::get_id(); }
    bool Is_current() const { return m_owner == std::this_thread::get_id(); }

    // Ends the process with a message naming function when the caller is not the owner.
    void Check(const char* function) const { Check_owning_thread(Is_current(), function); }

private:
    std::thread::id m_owner;
};
