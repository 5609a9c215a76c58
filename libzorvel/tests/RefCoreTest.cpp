/*
 * Follows a reference-counted core from its first handle to its deletion, using a test core that
 * reports to a log outside itself, because the core may be gone by the time of a check. The last
 * release calls No_reference and deletes an idle core; a busy one stays until Test_delete finds it
 * idle. Other tests cover empty handles, ordering, copies on several threads and the top of the
 * count.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "libzorvel/Utilities/RefCore.h"

namespace
{
struct SCoreLog
{
    int destroyed = 0;
    int no_reference = 0;
};

class CTestCore : public CRefCore
{
public:
    explicit CTestCore(SCoreLog* log) : m_log(log) {}
    ~CTestCore() override { ++m_log->destroyed; }

    void Busy(bool busy) { Set_core_busy(busy); }
    void Work_in_flight(bool in_flight) { m_in_flight = in_flight; }
    bool Should_delete() const { return If_should_delete(); }

protected:
    // Busy has two sources here: the flag kept by the base class, and work that only the derived
    // class knows of. The second takes effect only because the base asks through this override.
    bool Is_core_busy() const override { return m_in_flight || CRefCore::Is_core_busy(); }
    void No_reference() override { ++m_log->no_reference; }

private:
    // Not owned. The destructor writes to it, so each test declares its log before the handles and
    // the log outlives the core.
    SCoreLog* m_log;
    bool m_in_flight = false;
};

typedef CRefShell<CTestCore> CTestHandle;
}

TEST(RefCore, LastHandleDeletesAnIdleCoreAndCopiesShareTheCount)
{
    SCoreLog log;
    {
        CTestHandle handle(new CTestCore(&log));
        EXPECT_EQ(handle.GetRefCount(), 1);
        {
            CTestHandle copy(handle);
            EXPECT_EQ(handle.GetRefCount(), 2);
        }
        EXPECT_EQ(handle.GetRefCount(), 1);
        EXPECT_EQ(log.destroyed, 0);
    }
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.no_reference, 1);
}

TEST(RefCore, BusyCoreSurvivesItsLastHandleUntilTestDelete)
{
    SCoreLog log;
    auto* core = new CTestCore(&log);
    core->Busy(true);
    {
        CTestHandle handle(core);
    }
    EXPECT_EQ(log.destroyed, 0);
    // The release left the core marked for deletion; being busy only postpones that, so the next
    // call still refuses.
    EXPECT_TRUE(core->Should_delete());
    EXPECT_FALSE(core->Test_delete());
    core->Busy(false);
    // True means that the core has been deleted: the pointer must not be used after this.
    EXPECT_TRUE(core->Test_delete());
    EXPECT_EQ(log.destroyed, 1);
}

TEST(RefCore, WorkInFlightDefersDeletionToTheCompletion)
{
    SCoreLog log;
    auto* core = new CTestCore(&log);
    core->Work_in_flight(true);
    // The temporary takes the count to 1 and Release brings it back to 0, so this one line is a
    // whole handle's life.
    CTestHandle(core).Release();
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_FALSE(core->Test_delete());
    core->Work_in_flight(false);
    EXPECT_TRUE(core->Test_delete());
    EXPECT_EQ(log.destroyed, 1);
}

TEST(RefCore, DecreaseAtZeroStaysAtZeroAndMarksAgain)
{
    SCoreLog log;
    auto* core = new CTestCore(&log);
    // Keeps the core alive at count 0, so that the extra DecreaseRef below has an object to act
    // on.
    core->Busy(true);
    CTestHandle(core).Release();
    EXPECT_EQ(log.no_reference, 1);
    core->DecreaseRef();
    EXPECT_EQ(core->GetRefCount(), 0);
    EXPECT_EQ(log.no_reference, 2);
    core->Busy(false);
    EXPECT_TRUE(core->Test_delete());
}

TEST(RefCore, EmptyHandlesCompareEqualAndAreFalse)
{
    CTestHandle a, b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(static_cast<bool>(a));
    a.Release();  // releasing an empty handle does nothing
    EXPECT_FALSE(static_cast<bool>(a));
}

TEST(RefCore, SetCoreWithTheHeldCoreKeepsItAlive)
{
    SCoreLog log;
    CTestHandle handle(new CTestCore(&log));
    // Dropping the old reference before taking the new one would bring the count from 1 to 0 and
    // delete the very core being set.
    handle.Set_core(handle.GetCore());
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_EQ(handle.GetRefCount(), 1);

    CTestHandle other(new CTestCore(&log));
    handle = other.GetCore();  // the first core loses its only reference
    EXPECT_EQ(log.destroyed, 1);
    // The count lives in the core, so a handle made from the bare pointer joins the same count.
    EXPECT_EQ(other.GetRefCount(), 2);
}

TEST(RefCore, HandlesOrderByCoreAddress)
{
    SCoreLog log;
    CTestHandle a(new CTestCore(&log)), b(new CTestCore(&log));
    bool a_first = a.GetCore() < b.GetCore();
    EXPECT_EQ(a < b, a_first);
    EXPECT_EQ(b < a, !a_first);
    CTestHandle a_copy(a), empty;
    EXPECT_FALSE(a < a_copy);
    EXPECT_TRUE(a == a_copy);
    EXPECT_FALSE(a < empty);  // an empty handle counts as the null address
    EXPECT_FALSE(empty < a);

    // Neither a nor a_copy orders before the other, so the set keeps one of them.
    std::set<CTestHandle> keys{a, b, a_copy};
    EXPECT_EQ(keys.size(), 2u);
}

// Handles are copied and released on any thread: no change to the count may be lost, and
// only the last release deletes the core.
TEST(RefCore, HandlesCopiedOnManyThreadsDeleteTheCoreOnceAfterTheLast)
{
    SCoreLog log;
    CTestHandle handle(new CTestCore(&log));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&handle] {
            // The outer handle holds one reference throughout, so none of the 400000 releases here
            // may reach zero; a lost update would show as a count other than 1.
            for (int i = 0; i < 100000; ++i)
                CTestHandle copy(handle);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(handle.GetRefCount(), 1);
    EXPECT_EQ(log.destroyed, 0);
    handle.Release();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.no_reference, 1);
}

TEST(RefCoreDeathTest, A65536thReferenceStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "release builds keep the count unchecked";
#else
    // This style runs the test program afresh for the dying statement instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SCoreLog log;
    CTestHandle first(new CTestCore(&log));
    // 65535 handles are the most the count holds; the next one would wrap it to 0, and the
    // release after that would delete the core under every other handle.
    std::vector<CTestHandle> handles(65534, first);
    // The 65534 copies and first itself.
    EXPECT_EQ(first.GetRefCount(), 65535);
    EXPECT_DEATH(CTestHandle one_too_many(first), "more than 65535 references to one core");
    // The copy that died was made in the child process, so the count here has not moved.
    EXPECT_EQ(first.GetRefCount(), 65535);
#endif
}
