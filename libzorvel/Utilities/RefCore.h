// Reference-counted cores and the value handles over them.
//
// A core counts its references with an atomic 16-bit count, which any thread may change; a
// debug build stops the program where a 65536th reference would wrap it. When the count
// falls to 0 the core is marked; it deletes itself at once unless it is busy (a callback is
// running, or I/O is in flight), in which case Test_delete deletes it when the work ends.
#pragma once

#include <atomic>


class CRefCore
{
public:
    CRefCore() = default;
    CRefCore(const CRefCore&) = delete;
    CRefCore& operator=(const CRefCore&) = delete;
    virtual ~CRefCore() = default;

    virtual void IncreaseRef();
    virtual void MarkDeleted();
    virtual explicit operator bool() const { return true; }
    virtual bool operator<(const CRefCore& other) const { return this < &other; }

    void DecreaseRef();
    unsigned short GetRefCount() const { return m_ref_count.load(std::memory_order_relaxed); }
    bool operator!=(const CRefCore& other) const { return this != &other; }

    // Deletes a marked core whose work has ended. True means the core no longer exists.
    bool Test_delete();

protected:
    virtual bool Is_core_busy() const { return m_busy_count.load(std::memory_order_relaxed) != 0; }
    virtual void No_reference() {}

    void Set_should_delete(bool should_delete) { m_should_delete.store(should_delete, std::memory_order_relaxed); }
    bool If_should_delete() const { return m_should_delete.load(std::memory_order_relaxed); }
    void Set_core_busy(bool busy)
    {
        if (busy)
            m_busy_count.fetch_add(1, std::memory_order_relaxed);
        else
            m_busy_count.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    bool try_delete();

    // Atomic: threads that each let go of a shared core (a member of a tree many threads
    // read) may mark it at once; exactly one of them may delete it.
    std::atomic<unsigned short> m_ref_count{0};
    std::atomic<bool> m_should_delete{false};
    std::atomic<unsigned char> m_busy_count{0};
    std::atomic<bool> m_deleted{false};
};

template <class T>
class CRefShell
{
public:
    CRefShell() = default;
    CRefShell(T* core) : m_core(core)
    {
        if (m_core)
            ref_core()->IncreaseRef();
    }
    CRefShell(const CRefShell& other) : CRefShell(other.m_core) {}
    virtual ~CRefShell() { Release(); }

    CRefShell& operator=(const CRefShell& other)
    {
        if (this != &other)
        {
            Release();
            m_core = other.m_core;
            if (m_core)
                ref_core()->IncreaseRef();
        }
        return *this;
    }

    CRefShell& operator=(T* core)
    {
        Set_core(core);
        return *this;
    }

    // The new core gets its reference before the old one lets go, so setting the core
    // already held leaves it alive with its count unchanged.
    void Set_core(T* core)
    {
        if (core)
            static_cast<CRefCore*>(core)->IncreaseRef();
        T* old = m_core;
        m_core = core;
        if (old)
            static_cast<CRefCore*>(old)->DecreaseRef();
    }

    void Release()
    {
        if (!m_core)
            return;
        T* core = m_core;
        m_core = nullptr;
        static_cast<CRefCore*>(core)->DecreaseRef();
    }

    T* GetCore() { return m_core; }
    const T* GetCore() const { return m_core; }
    unsigned short GetRefCount() const { return ref_core()->GetRefCount(); }

    virtual explicit operator bool() const { return m_core && static_cast<bool>(*ref_core()); }

    bool operator==(const CRefShell& other) const { return m_core == other.m_core; }
    bool operator!=(const CRefShell& other) const { return m_core != other.m_core; }
    bool operator<(const CRefShell& other) const
    {
        if (!m_core)
            return false;
        if (!other.m_core)
            return false;  // an empty handle counts as the null address
        return *ref_core() < *other.ref_core();
    }

protected:
    T* m_core = nullptr;  // reference counted: one reference per handle

private:
    CRefCore* ref_core() const { return static_cast<CRefCore*>(m_core); }
};
