// Pooled dynamic buffers: a growable, terminated buffer of char or wchar_t behind a value
// handle. When the last handle goes, the core and its memory return to the pool of the
// module that made it, and the next buffer made there takes it back. The pool is bounded
// (max_free_cores cores holding max_free_bytes of memory): a core that would pass either
// bound is freed with its memory, so that a burst of buffers leaves little behind.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <type_traits>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/RefCore.h"
#include "libzorvel/Utilities/Singleton.h"

// Marks what must resolve inside the shared object that compiles it (the executable,
// libzorvel, libzorvelui each get their own copy).
#define ZORVEL_MODULE_LOCAL __attribute__((visibility("hidden")))

// A type private to each module; a template over it is instantiated once per module.
struct ZORVEL_MODULE_LOCAL SThisModule
{
};

template <class T>
class CDynamicBufferCoreBase;

template <class Core, class Module = SThisModule>
class CDynamicBufferManager;

template <class T>
class CDynamicBufferCoreBase : public CRefCore
{
    template <class, class>
    friend class CDynamicBufferManager;
    template <class>
    friend class CDynamicBufferBase;

public:
    static constexpr unsigned int growth_step = 8192;

    ~CDynamicBufferCoreBase() override { delete[] m_allocation; }

    // The last handle has gone: back to the pool of the module that made the core.
    void MarkDeleted() override
    {
        if (m_sensitive)
        {
            wipe(m_allocation, m_allocation_size);
            m_sensitive = false;
        }
        m_length = 0;
        m_capacity = m_allocation_size;
        m_data = m_allocation;
        m_return_to_pool(this);
    }

    T* Get_data()
    {
        if (!m_allocation)
            Reserve(1);
        m_data[m_length] = T(0);
        return m_data;
    }
    // The content, without writing its terminator: threads that share a buffer which no
    // longer changes may all read it at once. Null while nothing was ever allocated.
    const T* Get_content() const { return m_data; }
    unsigned int Get_length() const { return m_length; }
    unsigned int Get_capacity() const { return m_capacity; }

    void Reserve(unsigned int n)
    {
        if (n <= m_capacity)
            return;
        if (n <= m_allocation_size)
        {
            // The view has moved forward and the allocation holds n: the content moves back
            // to its start. Growing by a step here instead enlarged the allocation at every
            // wrap of a buffer consumed at the front (a socket's write cache) and copied the
            // whole content each time, never reusing the room in front.
            memmove(m_allocation, m_data, m_length * sizeof(T));
            m_data = m_allocation;
            m_capacity = m_allocation_size;
            return;
        }
        unsigned int new_size = n;
        T* allocation = new T[new_size + 1];
        if (m_length)
            memcpy(allocation, m_data, m_length * sizeof(T));
        if (m_sensitive)
            wipe(m_allocation, m_allocation_size);
        delete[] m_allocation;
        m_data = m_allocation = allocation;
        m_capacity = m_allocation_size = new_size;
    }

    // The buffer holds key material or plain text: its memory is zeroed when it grows and
    // when it goes back to the pool.
    void Set_sensitive() { m_sensitive = true; }
    bool Is_sensitive() const { return m_sensitive; }

    // For writers that fill the room behind Get_data() directly; n must not exceed the capacity.
    void Set_length(unsigned int n) { m_length = n; }

    void Clear()
    {
        m_length = 0;
        m_data = m_allocation;
        m_capacity = m_allocation_size;
    }

    void Append(const T* p, unsigned int count)
    {
        if (!p || !count)
            return;
        make_room(count);
        memcpy(m_data + m_length, p, count * sizeof(T));
        m_length += count;
    }

    void Remove_front(unsigned int n)
    {
        m_data += n;
        m_capacity -= n;
        m_length -= n;
        if (m_length == 0)
            Clear();
    }

private:
    CDynamicBufferCoreBase() = default;

    static void wipe(T* allocation, unsigned int size)
    {
        if (allocation)
            explicit_bzero(allocation, (size + 1) * sizeof(T));
    }

    // Room for count more: at least one step, and twice the content, so that the content
    // is copied only after as many elements again have been appended. n elements appended
    // piece by piece are then copied O(log n) times rather than once per step.
    void make_room(unsigned int count)
    {
        unsigned int needed = m_length + count;
        if (needed <= m_capacity)
            return;
        unsigned int doubled = m_length > UINT_MAX / 2 ? UINT_MAX - 1 : 2 * m_length;
        Reserve(std::max({needed, doubled, growth_step}));
    }

    T* m_data = nullptr;  // into m_allocation: where the bytes start
    unsigned int m_capacity = 0;
    unsigned int m_length = 0;
    T* m_allocation = nullptr;  // owned: new[] by Reserve, freed by it and the destructor
    unsigned int m_allocation_size = 0;
    void (*m_return_to_pool)(CDynamicBufferCoreBase*) = nullptr;
    bool m_sensitive = false;
};

// The pool of one element type in one module. Free cores form a stack: the most recently
// returned core is handed out first, with its memory.
template <class Core, class Module>
class CDynamicBufferManager : public CSingleton<CDynamicBufferManager<Core, Module>, 255>
{
    friend class CSingleton<CDynamicBufferManager<Core, Module>, 255>;

public:
    static constexpr size_t max_free_cores = 1024;
    static constexpr size_t max_free_bytes = 8u << 20;

    Core* Alloc_core()
    {
        CCriticalGuard guard(m_critical);
        if (m_free_cores.empty())
        {
            Core* core = new Core;  // owned by its handles, then by this module's pool or freed
            core->m_return_to_pool = &return_core;
            return core;
        }
        Core* core = m_free_cores.back();
        m_free_cores.pop_back();
        m_free_bytes -= pooled_bytes(core);
        return core;
    }

    size_t Get_free_count()
    {
        CCriticalGuard guard(m_critical);
        return m_free_cores.size();
    }

    // Frees the cores waiting in the pool, with their memory; the next buffers are made anew.
    void Free_idle_cores()
    {
        CCriticalGuard guard(m_critical);
        while (!m_free_cores.empty())
        {
            Core* core = m_free_cores.back();
            m_free_cores.pop_back();
            delete core;
        }
        m_free_bytes = 0;
    }

private:
    CDynamicBufferManager() = default;
    ~CDynamicBufferManager() override { Free_idle_cores(); }

    static size_t pooled_bytes(const Core* core)
    {
        return core->m_allocation ? (core->m_allocation_size + 1) * sizeof(*core->m_allocation) : 0;
    }

    // Recreates the pool if it was destroyed at finalisation.
    static void return_core(Core* core)
    {
        CDynamicBufferManager& pool = CDynamicBufferManager::Instance();
        {
            CCriticalGuard guard(pool.m_critical);
            size_t bytes = pooled_bytes(core);
            if (pool.m_free_cores.size() < max_free_cores && bytes <= max_free_bytes - pool.m_free_bytes)
            {
                pool.m_free_cores.push_back(core);
                pool.m_free_bytes += bytes;
                return;
            }
        }
        delete core;
    }

    std::deque<Core*> m_free_cores;  // owned: idle cores, freed by Free_idle_cores
    size_t m_free_bytes = 0;        // the memory the idle cores hold
    CCritical m_critical;
};

template <class T>
class CDynamicBufferBase : public CRefShell<CDynamicBufferCoreBase<T>>
{
    typedef CDynamicBufferCoreBase<T> Core;
    using CRefShell<Core>::m_core;

public:
    // Takes a core from this module's pool; the handle always holds a core.
    ZORVEL_MODULE_LOCAL CDynamicBufferBase()
        : CRefShell<Core>(CDynamicBufferManager<Core>::Instance().Alloc_core())
    {
    }
    CDynamicBufferBase(const CDynamicBufferBase&) = default;
    CDynamicBufferBase& operator=(const CDynamicBufferBase&) = default;

    // Terminated content; valid until the buffer next grows.
    T* Get_data() { return m_core->Get_data(); }
    // Read-only and not terminated, for handles shared between threads (see the core).
    const T* Get_content() const { return m_core->Get_content(); }
    unsigned int Get_length() const { return m_core->Get_length(); }
    unsigned int Get_capacity() const { return m_core->Get_capacity(); }
    void Reserve(unsigned int n) { m_core->Reserve(n); }
    void Clear() { m_core->Clear(); }
    void Set_length(unsigned int n) { m_core->Set_length(n); }
    // For key material and plain text: zeroed when it grows and when it returns to the pool.
    void Set_sensitive() { m_core->Set_sensitive(); }
    void Append(const T* p, unsigned int count) { m_core->Append(p, count); }
    // Drops the first n elements by moving the view; n must not exceed the length.
    void Remove_front(unsigned int n) { m_core->Remove_front(n); }

    void Append_char(char c)
        requires std::is_same_v<T, char>
    {
        m_core->make_room(1);
        m_core->m_data[m_core->m_length++] = c;
    }

    void Append_string(const char* s)
        requires std::is_same_v<T, char>
    {
        if (s && *s)
            m_core->Append(s, static_cast<unsigned int>(strlen(s)));
    }

    // Inserts count bytes (0: the whole NUL-terminated text) at position; false, with
    // the buffer unchanged, when position is past the end of the content.
    bool Insert(unsigned int position, const char* p, unsigned int count)
        requires std::is_same_v<T, char>
    {
        if (position > m_core->m_length)
            return false;
        if (count == 0)
            count = static_cast<unsigned int>(strlen(p));
        m_core->make_room(count);
        memmove(m_core->m_data + position + count, m_core->m_data + position, m_core->m_length - position);
        memcpy(m_core->m_data + position, p, count);
        m_core->m_length += count;
        return true;
    }

    // Drops blanks (space, CR, LF, tab) at both ends by moving the view.
    void Trim()
        requires std::is_same_v<T, char>
    {
        auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
        unsigned int lead = 0;
        while (lead < m_core->m_length && blank(m_core->m_data[lead]))
            ++lead;
        m_core->m_data += lead;
        m_core->m_capacity -= lead;
        m_core->m_length -= lead;
        while (m_core->m_length && blank(m_core->m_data[m_core->m_length - 1]))
            --m_core->m_length;
    }

    // Appends printf-style formatted text, growing the buffer as needed.
    void Vprintf(const char* format, va_list arguments)
        requires std::is_same_v<T, char>;

    void Printf(const char* format, ...)
        requires std::is_same_v<T, char>
    __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        Vprintf(format, arguments);
        va_end(arguments);
    }
};

template <class T>
void CDynamicBufferBase<T>::Vprintf(const char* format, va_list arguments)
    requires std::is_same_v<T, char>
{
    m_core->make_room(1);
    for (;;)
    {
        unsigned int room = m_core->m_capacity - m_core->m_length + 1;  // with the terminator
        va_list attempt;
        va_copy(attempt, arguments);  // a va_list may be walked once only
        int written = vsnprintf(m_core->m_data + m_core->m_length, room, format, attempt);
        va_end(attempt);
        if (written < 0)
            return;
        if (static_cast<unsigned int>(written) < room)
        {
            m_core->m_length += static_cast<unsigned int>(written);
            return;
        }
        // Grow until the whole text fits, then format again.
        m_core->make_room(static_cast<unsigned int>(written));
    }
}

typedef CDynamicBufferBase<char> CDynamicBuffer;
typedef CDynamicBufferBase<wchar_t> CDynamicBufferW;
