/*
 * Hands out numbers under a lock: Alloc first asks the derived class for a returned number through
 * Pop and advances the counter only when it gets none, while Recycle stores numbers through Push.
 * The derived allocators differ in their container, a queue or a heap, which decides the order of
 * reuse. The text generator stands apart and formats a counter of its own.
 */
#include "libzorvel/Utilities/IDAllocator.h"

#include <cstdio>

unsigned int IIDAllocatorBase::Alloc()
{
    CCriticalGuard guard(m_lock);
    // Zero means nothing is kept, so a recycled 0 is used up here and a fresh number goes out
    // instead.
    unsigned int id = Pop();
    if (id == 0)
        id = ++m_counter;
    return id;
}

void IIDAllocatorBase::Recycle(unsigned int id)
{
    CCriticalGuard guard(m_lock);
    Push(static_cast<int>(id));
}

CCycleIDAllocator::CCycleIDAllocator(const CCycleIDAllocator& other) : IIDAllocatorBase(other)
{
    // The base copy constructor copies nothing, so the counter is taken here, under the same lock
    // as the kept numbers.
    CCriticalGuard guard(other.lock());
    copy_counter(other);
    m_kept = other.m_kept;
}

CCycleIDAllocator& CCycleIDAllocator::operator=(const CCycleIDAllocator& other)
{
    if (this != &other)
    {
        CCycleIDAllocator snapshot(other);  // so that the two locks are never held together
        CCriticalGuard guard(lock());
        copy_counter(snapshot);
        m_kept = std::move(snapshot.m_kept);
    }
    return *this;
}

void CCycleIDAllocator::Push(int id)
{
    m_kept.push_back(static_cast<unsigned int>(id));
}

unsigned int CCycleIDAllocator::Pop()
{
    if (m_kept.empty())
        return 0;
    unsigned int id = m_kept.front();
    m_kept.pop_front();
    return id;
}

CPriorityIDAllocator::CPriorityIDAllocator(const CPriorityIDAllocator& other) : IIDAllocatorBase(other)
{
    CCriticalGuard guard(other.lock());
    copy_counter(other);
    m_kept = other.m_kept;
}

CPriorityIDAllocator& CPriorityIDAllocator::operator=(const CPriorityIDAllocator& other)
{
    if (this != &other)
    {
        // The source's lock is released before this one's is taken, so a = b and b = a on two
        // threads cannot deadlock.
        CPriorityIDAllocator snapshot(other);
        CCriticalGuard guard(lock());
        copy_counter(snapshot);
        m_kept = std::move(snapshot.m_kept);
    }
    return *this;
}

void CPriorityIDAllocator::Push(int id)
{
    m_kept.push(static_cast<unsigned int>(id));
}

unsigned int CPriorityIDAllocator::Pop()
{
    if (m_kept.empty())
        return 0;
    // After 3, 7 and 5 are given back, 7 leaves first, then 5.
    unsigned int id = m_kept.top();
    m_kept.pop();
    return id;
}

CStringIDGenerator::CStringIDGenerator(const char* prefix) : m_prefix(prefix ? prefix : "") {}

std::string CStringIDGenerator::GenerateID()
{
    // A 32-bit counter needs at most eight hex digits and the NUL.
    char number[16];
    snprintf(number, sizeof number, "%x", ++m_counter);
    return m_prefix + number;
}
