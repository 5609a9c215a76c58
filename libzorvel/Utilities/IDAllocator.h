// Identifier allocators: numbers handed out from 1 that reuse the numbers given back,
// and a generator of text identifiers with a fixed prefix.
#pragma once

#include <deque>
#include <queue>
#include <string>
#include <vector>

#include "libzorvel/Utilities/Critical.h"

// Alloc and Recycle hold the allocator's lock, so one allocator may serve many threads.
class IIDAllocatorBase
{
public:
    IIDAllocatorBase() = default;
    virtual ~IIDAllocatorBase() = default;

    // A number given back earlier, else a fresh one: the first is 1.
    unsigned int Alloc();
    // Nothing checks the number: one given back twice is handed out twice.
    void Recycle(unsigned int id);

protected:
    // A copy takes the counter and the kept numbers as one snapshot; the lock stays its own.
    IIDAllocatorBase(const IIDAllocatorBase&) {}
    IIDAllocatorBase& operator=(const IIDAllocatorBase&) { return *this; }

    CCritical& lock() const { return m_lock; }
    // Called with both allocators' state stable (the source's lock held, or a private copy).
    void copy_counter(const IIDAllocatorBase& other) { m_counter = other.m_counter; }

private:
    virtual void Push(int id) = 0;
    // 0 when no number is kept.
    virtual unsigned int Pop() = 0;

    unsigned int m_counter = 0;
    mutable CCritical m_lock;
};

// Reuses the number given back longest ago first.
class CCycleIDAllocator : public IIDAllocatorBase
{
public:
    CCycleIDAllocator() = default;
    CCycleIDAllocator(const CCycleIDAllocator& other);
    CCycleIDAllocator& operator=(const CCycleIDAllocator& other);
    ~CCycleIDAllocator() override = default;

private:
    void Push(int id) override;
    unsigned int Pop() override;

    std::deque<unsigned int> m_kept;
};

// Reuses the largest number given back first.
class CPriorityIDAllocator : public IIDAllocatorBase
{
public:
    CPriorityIDAllocator() = default;
    CPriorityIDAllocator(const CPriorityIDAllocator& other);
    CPriorityIDAllocator& operator=(const CPriorityIDAllocator& other);
    ~CPriorityIDAllocator() override = default;

private:
    void Push(int id) override;
    unsigned int Pop() override;

    std::priority_queue<unsigned int, std::vector<unsigned int>> m_kept;
};

// The prefix followed by a counter in lower-case hexadecimal: item1 ... item9, itema.
// Belongs to one thread: it has no lock.
class CStringIDGenerator
{
public:
    explicit CStringIDGenerator(const char* prefix);

    std::string GenerateID();

private:
    unsigned int m_counter = 0;
    std::string m_prefix;
};
