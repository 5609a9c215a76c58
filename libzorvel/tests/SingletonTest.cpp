#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "libzorvel/Utilities/Singleton.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/tests/TestSupport.h"

namespace
{
// A singleton that leaves a manager of the test's own when destroyed.
class COrdered : public ISingleton
{
public:
    COrdered(unsigned char priority, CSingletonManager* manager, std::vector<const COrdered*>* log)
        : ISingleton(priority), m_manager(manager), m_log(log)
    {
        m_manager->Add_singleton(this);
    }
    ~COrdered() override
    {
        if (m_log)
            m_log->push_back(this);
        m_manager->Remove_singleton(this);
    }

private:
    CSingletonManager* m_manager;
    std::vector<const COrdered*>* m_log;
};

class CCounted : public CSingleton<CCounted>
{
    friend class CSingleton<CCounted>;

public:
    static inline int constructed = 0;
    CCounted() { ++constructed; }
};

// Joins a manager once whole and leaves it from a base's destructor, as the singleton
// templates' instances do.
class CLeaving : public ISingleton
{
public:
    explicit CLeaving(CSingletonManager* manager) : ISingleton(128), m_manager(manager) {}
    ~CLeaving() override { m_manager->Remove_singleton(this); }

private:
    CSingletonManager* m_manager;
};
class CLeavingDerived final : public CLeaving
{
    using CLeaving::CLeaving;
};

// Released on one thread while another thread's singletons come and go.
class CReleasedOften : public CSingleton<CReleasedOften>
{
    friend class CSingleton<CReleasedOften>;
};
class CAddedOften : public CSingleton<CAddedOften>
{
    friend class CSingleton<CAddedOften>;
};

// Runs a body of the test's own while it is destroyed.
class CSlowToGo : public CSingleton<CSlowToGo>
{
    friend class CSingleton<CSlowToGo>;

public:
    static inline std::function<void()> while_destroyed;
    ~CSlowToGo() override
    {
        if (while_destroyed)
            std::exchange(while_destroyed, nullptr)();
    }
};

class CPerThread : public CThreadSingleton<CPerThread>
{
    friend class CThreadSingleton<CPerThread>;

public:
    static inline std::atomic<int> destroyed{0};
    ~CPerThread() override { ++destroyed; }
};

class COwnThread : public CSeparateThreadSingleton<COwnThread, 255>
{
    friend class CSeparateThreadSingleton<COwnThread, 255>;

public:
    CThread* constructed_on = nullptr;
    COwnThread() { constructed_on = CThreadManager::Instance().Get_tls_thread(); }
};

// While it is built, the caller (waiting in Instance, serving its queue) runs a queued call
// that asks for the instance again.
class CAskedForWhileBuilt : public CSeparateThreadSingleton<CAskedForWhileBuilt, 255>
{
    friend class CSeparateThreadSingleton<CAskedForWhileBuilt, 255>;

public:
    static inline CThread* caller = nullptr;
    static inline std::atomic<int> constructed{0};
    static inline CAskedForWhileBuilt* asked_again = nullptr;

    CAskedForWhileBuilt()
    {
        ++constructed;
        // The marker is queued behind the asking call, so it runs only once that call is
        // inside Instance and waiting: the construction is still under way when it asks.
        libzorvel::CEvent asking_waits;
        Post(caller, [asking_waits] {
            Post(caller, [asking_waits]() mutable { asking_waits.Set(); });
            asked_again = &Instance();
        });
        asking_waits.Wait_plain(test_deadline_ms);
    }
};
}

TEST(SingletonManager, DestroysInAscendingPriorityThenAddress)
{
    CSingletonManager manager;
    std::vector<const COrdered*> log;
    auto* high = new COrdered(254, &manager, &log);
    auto* a = new COrdered(128, &manager, &log);
    auto* b = new COrdered(128, &manager, &log);
    const COrdered* low_address = a < b ? a : b;
    const COrdered* high_address = a < b ? b : a;
    manager.Release_all();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], low_address);
    EXPECT_EQ(log[1], high_address);
    EXPECT_EQ(log[2], high);
}

TEST(SingletonManager, RemovingAnUnregisteredPointerChangesNothing)
{
    CSingletonManager manager;
    std::vector<const COrdered*> log;
    CSingletonManager other;
    auto* registered = new COrdered(128, &manager, &log);
    COrdered stranger(128, &other, &log);
    manager.Remove_singleton(&stranger);
    manager.Release_all();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], registered);
}

TEST(Singleton, InstanceConstructsOnceAndAgainAfterRelease)
{
    CCounted::Instance().Release();  // an earlier test's instance
    CCounted::constructed = 0;
    CCounted& first = CCounted::Instance();
    EXPECT_EQ(&CCounted::Instance(), &first);
    EXPECT_EQ(CCounted::constructed, 1);
    first.Release();
    CCounted::Instance();
    EXPECT_EQ(CCounted::constructed, 2);
}

TEST(Singleton, InstanceAskedForDuringAReleaseIsANewOne)
{
    CSlowToGo* released = &CSlowToGo::Instance();
    CSlowToGo* asked = nullptr;
    CSlowToGo::while_destroyed = [&] { std::thread([&] { asked = &CSlowToGo::Instance(); }).join(); };
    released->Release();
    ASSERT_NE(asked, nullptr);
    EXPECT_NE(asked, released);
    if (asked != released)
        asked->Release();
}

TEST(SingletonManager, ReleasingWhileAnotherThreadAddsNeverLeavesAHalfDestroyedEntry)
{
    // The set orders its entries through their virtual Get_priority, which another thread's
    // insertion calls on every entry it passes: one whose destructor is running would race
    // with it (ThreadSanitizer reports that race on the object's vptr).
    constexpr int rounds = 2000;
    {
        std::atomic<bool> releasing{true};
        std::thread adder([&] {
            while (releasing)
                CAddedOften::Instance().Release();
        });
        for (int round = 0; round < rounds; ++round)
            CReleasedOften::Instance().Release();
        releasing = false;
        adder.join();
    }
    // Release_all as well, for as long as the other thread adds (it destroys those too).
    CSingletonManager manager;
    std::atomic<bool> adding{true};
    std::jthread adder([&] {
        for (int round = 0; round < 10 * rounds; ++round)
            new COrdered(254, &manager, nullptr);  // owned by the manager
        adding = false;
    });
    do
    {
        manager.Add_singleton(new CLeavingDerived(&manager));  // owned by the manager
        manager.Release_all();
    } while (adding);
    adder.join();
    manager.Release_all();
}

TEST(SingletonDeathTest, SecondConstructionEndsTheProcess)
{
    CCounted::Instance();
    EXPECT_EXIT({ CCounted another; }, testing::ExitedWithCode(3), "");
}

TEST(ThreadSingleton, EachThreadGetsItsOwnRecordedWithItsThread)
{
    CPerThread* here = &CPerThread::Instance();
    EXPECT_EQ(&CPerThread::Instance(), here);
    EXPECT_EQ(here->Get_thread(), CThreadManager::Instance().Get_tls_thread());

    bool own = false;
    bool recorded = false;
    std::thread([&] {
        CPerThread* there = &CPerThread::Instance();
        own = there != here;
        recorded = there->Get_thread() == CThreadManager::Instance().Get_tls_thread();
        CSingletonManager::Release_thread_manager();  // a plain thread releases its own
    }).join();
    EXPECT_TRUE(own);
    EXPECT_TRUE(recorded);
}

TEST(ThreadSingleton, ReleasedWhenItsFrameworkThreadEnds)
{
    CPerThread::destroyed = 0;
    CThreadImpl thread;
    thread.Begin_thread();
    libzorvel::CEvent made;
    Post(&thread, [&] {
        CPerThread::Instance();
        made.Set();
    });
    ASSERT_TRUE(Signalled(made));
    thread.End();
    thread.Wait_for_thread_over(0);
    EXPECT_TRUE(thread.Is_over());
    EXPECT_EQ(CPerThread::destroyed, 1);
}

TEST(SingletonManager, ReleasingAThreadWithoutSingletonsDoesNothing)
{
    CPerThread::destroyed = 0;
    int after_release = -1;
    std::thread([&] {
        CSingletonManager::Release_thread_manager();
        CSingletonManager::Release_thread_manager();
        after_release = CPerThread::destroyed;
        CPerThread::Instance();  // the thread's singletons still work afterwards
        CSingletonManager::Release_thread_manager();
    }).join();
    EXPECT_EQ(after_release, 0);
    EXPECT_EQ(CPerThread::destroyed, 1);
}

TEST(SeparateThreadSingleton, InstanceExistsOnItsOwnThreadWhenReturned)
{
    COwnThread& instance = COwnThread::Instance();
    CThread* caller = CThreadManager::Instance().Get_tls_thread();
    EXPECT_NE(instance.Get_thread(), caller);
    EXPECT_EQ(instance.Get_thread(), instance.constructed_on);
    EXPECT_EQ(&COwnThread::Instance(), &instance);
}

TEST(SeparateThreadSingleton, AskingAgainDuringConstructionWaitsForTheSameInstance)
{
    // A second construction would end the process with code 3.
    CAskedForWhileBuilt::caller = This_thread();
    CAskedForWhileBuilt::constructed = 0;
    CAskedForWhileBuilt::asked_again = nullptr;
    CAskedForWhileBuilt& instance = CAskedForWhileBuilt::Instance();
    EXPECT_EQ(CAskedForWhileBuilt::constructed, 1);
    EXPECT_EQ(CAskedForWhileBuilt::asked_again, &instance);

    // Released on its own thread, whose manager holds it, so that a repeated run builds it
    // again; then that thread's loop ends and its job returns before the next start.
    CThread* own = instance.Get_thread();
    libzorvel::CEvent released;
    Post(own, [&] {
        instance.Release();
        released.Set();
    });
    ASSERT_TRUE(Signalled(released));
    own->Stop_work();
    own->Wait();
}
