// One updatee's place in a looper: the looper of the thread that adds it, which it
// leaves again on that same thread (another thread's removal would leave it behind, or
// race that looper's cycle).
#pragma once

#include "platform/base/OwningThread.h"

class CLooper;
class IUpdatee;

class CLooperSlot
{
public:
    CLooperSlot() = default;
    CLooperSlot(const CLooperSlot&) = delete;
    CLooperSlot& operator=(const CLooperSlot&) = delete;

    // Adds the updatee to the calling thread's looper; false when it is in one already.
    bool Add(IUpdatee* updatee);
    // Takes it out of the looper it was added to, on that looper's thread; false when
    // it is in none.
    bool Remove(IUpdatee* updatee);
    bool Is_added() const { return m_looper != nullptr; }

private:
    COwningThread m_thread;
    CLooper* m_looper = nullptr;  // not owned
};
