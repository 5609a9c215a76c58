#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "libzorvel/Utilities/Event.h"
#include "libzorvel/Utilities/ReadersWriterLock.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/Utilities/Tls.h"
#include "libzorvel/tests/TestSupport.h"

TEST(Event, SignalledEventReturnsAtOnceWithoutRunningQueuedWork)
{
    bool ran = false;
    Post(This_thread(), [&] { ran = true; });
    libzorvel::CEvent event(true);
    event.Wait();
    EXPECT_FALSE(ran);
    This_thread()->Update();
    EXPECT_TRUE(ran);
}

TEST(Event, WaitingThreadRunsCallsPostedToItBeforeTheWaitEnds)
{
    CThread* waiter = This_thread();
    libzorvel::CEvent event;
    std::atomic<bool> ran_on_waiter{false};
    std::thread poster([&] {
        Post(waiter, [&] {
            ran_on_waiter = This_thread() == waiter;
            event.Set();  // only this call can end the wait
        });
    });
    event.Wait();
    poster.join();
    EXPECT_TRUE(ran_on_waiter);
}

TEST(Event, ResetBlocksAgainAndCopiesShareTheState)
{
    libzorvel::CEvent event;
    libzorvel::CEvent copy(event);
    EXPECT_FALSE(copy.Wait_plain(0));
    event.Set();
    EXPECT_TRUE(copy.Wait_plain(0));
    copy.Reset();
    EXPECT_FALSE(event.Wait_plain(0));
}

TEST(Tls, SlotIsEmptyOnAThreadThatNeverSetIt)
{
    CTls slot;
    int value = 1;
    slot.Set(&value);
    void* other = &value;
    std::thread([&] { other = slot.Get(); }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(slot.Get(), &value);
}

TEST(Critical, IsReentrantOnTheOwningThreadAndFreeAfterTheLastLeave)
{
    CCritical critical;
    critical.Enter();
    critical.Enter();
    critical.Leave();
    critical.Leave();
    bool entered = false;
    std::thread([&] {
        critical.Enter();
        entered = true;
        critical.Leave();
    }).join();
    EXPECT_TRUE(entered);
}

TEST(ReadersWriterLock, WriterWaitsForReadersAndHoldsBackLaterReaders)
{
    CReadersWriterLock lock;
    lock.Read_lock();
    lock.Read_lock();  // two readers at once

    std::atomic<int> readers_left{2};
    std::atomic<bool> writer_saw_readers{false}, write_done{false}, late_reader_saw_writer{false};
    std::atomic<CThread*> writer_thread{nullptr};
    libzorvel::CEvent writer_ready, writer_waiting, late_reader_done;

    std::thread writer([&] {
        writer_thread = This_thread();
        writer_ready.Set();
        lock.Write_lock();
        writer_saw_readers = readers_left != 0;
        write_done = true;
        lock.Write_unlock();
    });
    // No assertion may return before both threads are joined (a joinable thread's end
    // would end the program), and the writer can end only once the readers leave: a step
    // that fails is reported and the test goes on to release and join.
    const bool ready = Signalled(writer_ready);
    EXPECT_TRUE(ready);
    // The writer serves its queue only inside Write_lock's wait: when this call runs,
    // the writer holds the writer lock and waits for the readers.
    if (ready)
    {
        Post(writer_thread, [&] { writer_waiting.Set(); });
        EXPECT_TRUE(Signalled(writer_waiting));
    }

    std::thread late_reader([&] {
        lock.Read_lock();
        late_reader_saw_writer = write_done.load();
        lock.Read_unlock();
        late_reader_done.Set();
    });

    --readers_left;
    lock.Read_unlock();
    --readers_left;
    lock.Read_unlock();
    writer.join();
    late_reader.join();
    EXPECT_FALSE(writer_saw_readers);
    EXPECT_TRUE(late_reader_saw_writer);
}
