// Singleton templates: one instance per process (CSingleton), per thread
// (CThreadSingleton) or per process on a framework thread of its own
// (CSeparateThreadSingleton). T derives from the template; P orders destruction.
#pragma once

#include <atomic>

#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/SingletonManager.h"

namespace singleton_detail
{
// What the two process-wide templates share: the class's instance slot, its "exists" flag
// and its creation lock, the second-instance check and the release. The derived template
// says which manager the instance registers with.
template <class T, unsigned char P>
class CProcessSingletonBase : public ISingleton
{
public:
    static void Set_instance(T* instance) { s_Instance = instance; }

protected:
    CProcessSingletonBase() : ISingleton(P)
    {
        if (s_Initialized)
            fatal_singleton_error();
        s_Initialized = true;
    }
    // A copy is no instance: it joined nothing, and leaves nothing when it goes.
    CProcessSingletonBase(const CProcessSingletonBase& other) : ISingleton(other), m_left(true) {}
    CProcessSingletonBase& operator=(const CProcessSingletonBase& other)
    {
        ISingleton::operator=(other);
        return *this;
    }
    ~CProcessSingletonBase() override = default;

    // Under the class lock, once: clears the slot and the flag, and leaves the manager the
    // instance joined. Release calls it before the destructor runs, so that from then on
    // Instance makes a new instance instead of handing out this one, and the manager's set,
    // which other threads search through every entry's virtual Get_priority, no longer
    // holds an object being destroyed. The destructor's call then does nothing: a new
    // instance may exist by then.
    void leave(CSingletonManager* manager)
    {
        CCriticalGuard guard(s_critical);
        if (m_left)
            return;
        m_left = true;
        s_Initialized = false;
        if (s_Instance.load(std::memory_order_relaxed) == this)
            s_Instance = nullptr;
        manager->Remove_singleton(this);
    }

    static inline bool s_Initialized = false;
    // Read without the lock once set: asking for an existing instance takes no lock.
    static inline std::atomic<T*> s_Instance{nullptr};
    static inline CCritical s_critical;

private:
    bool m_left = false;  // under s_critical
};
}

template <class T, unsigned char P = 128>
class CSingleton : public singleton_detail::CProcessSingletonBase<T, P>
{
    typedef singleton_detail::CProcessSingletonBase<T, P> Base;

public:
    static T& Instance()
    {
        if (T* instance = Base::s_Instance.load(std::memory_order_acquire))
            return *instance;
        CCriticalGuard guard(Base::s_critical);
        if (!Base::s_Instance)
        {
            T* instance = new T;  // owned by the global manager from here on
            Base::s_Instance = instance;
            CSingletonManager::Get_global_manager()->Add_singleton(instance);
        }
        return *Base::s_Instance;
    }

    // Deletes the instance (T befriends this template, not the shared base), which first
    // leaves: a call to Instance meanwhile makes a new one.
    void Release()
    {
        this->leave(CSingletonManager::Get_global_manager());
        delete static_cast<T*>(this);
    }

    CSingleton& operator=(const T&) { singleton_detail::fatal_singleton_error(); }

protected:
    CSingleton() = default;
    CSingleton(const CSingleton& other) = default;
    CSingleton& operator=(const CSingleton& other) = default;
    ~CSingleton() override { this->leave(CSingletonManager::Get_global_manager()); }
};

template <class T, unsigned char P = 128>
class CThreadSingleton : public ISingleton
{
public:
    static T& Instance()
    {
        if (T* instance = static_cast<T*>(s_Instance.Get()))
            return *instance;
        T* instance = new T;  // owned by the thread's manager from here on
        s_Instance.Set(instance);
        CSingletonManager::Get_thread_manager()->Add_singleton(instance);
        return *instance;
    }

    void Release()
    {
        T* self = static_cast<T*>(this);
        if (self)
            delete self;
    }

    // The calling thread's instance if it has one; creates none.
    static T* Existing_instance() { return static_cast<T*>(s_Instance.Get()); }

    static void Set_instance(T* instance)
    {
        if (s_Instance.Get())
            singleton_detail::fatal_singleton_error();
        s_Instance.Set(instance);
    }

    CThread* Get_thread() const { return m_thread; }

    CThreadSingleton& operator=(const T&) { singleton_detail::fatal_singleton_error(); }

protected:
    CThreadSingleton() : ISingleton(P)
    {
        if (s_Instance.Get())
            singleton_detail::fatal_singleton_error();
        m_thread = singleton_detail::calling_thread();
    }
    CThreadSingleton(const CThreadSingleton& other) : ISingleton(other), m_thread(other.m_thread) {}
    CThreadSingleton& operator=(const CThreadSingleton& other)
    {
        ISingleton::operator=(other);
        m_thread = other.m_thread;
        return *this;
    }
    ~CThreadSingleton() override
    {
        s_Instance.Set(nullptr);
        CSingletonManager::Get_thread_manager()->Remove_singleton(this);
    }

    // Lives to the end of the process: the thread's instance may be asked for while
    // static objects are destroyed at exit.
    static inline CTls& s_Instance = *new CTls;

private:
    CThread* m_thread = nullptr;  // not owned: the thread manager's
};

template <class T, unsigned char P = 128>
class CSeparateThreadSingleton : public singleton_detail::CProcessSingletonBase<T, P>
{
    typedef singleton_detail::CProcessSingletonBase<T, P> Base;

public:
    static T& Instance()
    {
        if (T* instance = Base::s_Instance.load(std::memory_order_acquire))
            return *instance;
        CCriticalGuard guard(Base::s_critical);
        if (!Base::s_Instance)
        {
            // The wait serves this thread's queued calls, and one of them may ask for the
            // instance again through the re-entrant lock: it waits for the thread already
            // starting instead of starting a second one.
            if (!s_starting)
            {
                s_starting = true;
                singleton_detail::start_static_function(&T_start);
            }
            s_event.Wait();
            s_starting = false;
        }
        return *Base::s_Instance;
    }

    static void T_start(void*)
    {
        T* instance = new T;  // owned by this thread's manager from here on
        Base::s_Instance = instance;
        CSingletonManager::Get_thread_manager()->Add_singleton(instance);
        s_event.Set();
        singleton_detail::run_thread_looper();
        s_event.Reset();
    }

    // Called on the instance's own thread, whose manager holds it; leaves first, as
    // CSingleton's does.
    void Release()
    {
        this->leave(CSingletonManager::Get_thread_manager());
        delete static_cast<T*>(this);
    }

    CThread* Get_thread() const { return m_thread; }

    CSeparateThreadSingleton& operator=(const T&) { singleton_detail::fatal_singleton_error(); }

protected:
    CSeparateThreadSingleton() : m_thread(singleton_detail::calling_thread()) {}
    CSeparateThreadSingleton(const CSeparateThreadSingleton& other) : Base(other), m_thread(other.m_thread) {}
    CSeparateThreadSingleton& operator=(const CSeparateThreadSingleton& other)
    {
        Base::operator=(other);
        m_thread = other.m_thread;
        return *this;
    }
    ~CSeparateThreadSingleton() override { this->leave(CSingletonManager::Get_thread_manager()); }

    static inline libzorvel::CEvent& s_event = *new libzorvel::CEvent(false);  // never freed

private:
    // A start is under way; read and written under the class lock only.
    static inline bool s_starting = false;
    CThread* m_thread = nullptr;  // not owned: the thread manager's
};
