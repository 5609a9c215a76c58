/*
 * Checks worker threads and the pool that hands them out. A job goes to a pooled thread through
 * the manager, and closures can be queued to any wrapped thread, which runs them when it serves
 * its queue. Events fix the order between the test and the workers, so the outcome does not rest
 * on timing, apart from the test of the timed wait. Closures capture locals by reference, so a
 * test has to wait for them before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>
#include <thread>

#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "libzorvel/tests/TestSupport.h"


namespace
{
// A job that blocks until released, telling where it ran.
struct SBlockingJob
{
    // The job sets the first event and the test sets the second. The closure keeps a pointer to
    // this object, which must therefore stay in place until the job is over.
    libzorvel::CEvent started, release;
    std::atomic<CThread*> ran_on{nullptr};
    CFunctionObject Function()
    {
        return Call([this] {
            // Stored before the event is set, so that a test which has seen the event can read it.
            ran_on = This_thread();
            started.Set();
            release.Wait_plain(test_deadline_ms);
        });
    }
};

// Keeps every idle pooled thread busy for its lifetime, so that the pool's next threads are
// the test's own whatever ran before it.
struct SDrainedPool
{
    // Held by pointer because the running closures refer to the jobs, which must not move when the
    // vector grows.
    std::vector<std::unique_ptr<SBlockingJob>> jobs;
    std::vector<CThread*> threads;

    SDrainedPool()
    {
        // Each start takes one idle thread and blocks it, so the count falls until no idle thread
        // is left.
        while (CThreadManager::Instance().Get_idle_thread_count() > 0)
        {
            jobs.push_back(std::make_unique<SBlockingJob>());
            threads.push_back(CThreadManager::Instance().Start_thread(jobs.back()->Function()));
        }
    }
    ~SDrainedPool()
    {
        // All jobs are released first and then waited for; the members are destroyed only after
        // that, when no closure uses them any more.
        for (auto& job : jobs)
            job->release.Set();
        for (CThread* thread : threads)
            thread->Wait();
    }
};
}

TEST(ThreadPool, ReusesAnIdleThreadAndRunsConcurrentJobsOnTwo)
{
    SDrainedPool drained;
    CThreadManager& manager = CThreadManager::Instance();
    SBlockingJob first;
    // Released in advance, so the job runs straight through and the thread becomes idle again.
    first.release.Set();
    CThread* thread = manager.Start_thread(first.Function());
    thread->Wait();
    EXPECT_EQ(first.ran_on, thread);

    SBlockingJob a, b;
    CThread* thread_a = manager.Start_thread(a.Function());
    CThread* thread_b = manager.Start_thread(b.Function());
    EXPECT_EQ(thread_a, thread);  // the idle thread is taken again
    EXPECT_NE(thread_b, thread_a);
    // Both jobs have started while neither is released, so they really run at the same time and
    // need two threads.
    ASSERT_TRUE(Signalled(a.started));
    ASSERT_TRUE(Signalled(b.started));
    a.release.Set();
    b.release.Set();
    thread_a->Wait();
    thread_b->Wait();
}

TEST(ThreadPool, HandsOutTheLongestIdleThreadFirst)
{
    SDrainedPool drained;
    CThreadManager& manager = CThreadManager::Instance();
    SBlockingJob a, b;
    CThread* thread_a = manager.Start_thread(a.Function());
    CThread* thread_b = manager.Start_thread(b.Function());
    // Released and waited for one after the other, so that thread_a is certain to have become idle
    // before thread_b.
    a.release.Set();
    thread_a->Wait();
    b.release.Set();
    thread_b->Wait();
    SBlockingJob next;
    next.release.Set();
    CThread* reused = manager.Start_thread(next.Function());
    EXPECT_EQ(reused, thread_a);
    reused->Wait();
}

TEST(Thread, CallPostedDuringAJobRunsRightAfterItOnThatThread)
{
    SBlockingJob job;
    std::atomic<bool> job_over{false};
    CThread* thread = CThreadManager::Instance().Start_thread(Call([&] {
        job.started.Set();
        job.release.Wait_plain(test_deadline_ms);
        job_over = true;
    }));
    ASSERT_TRUE(Signalled(job.started));
    libzorvel::CEvent ran;
    std::atomic<bool> saw_job_over{false};
    std::atomic<CThread*> ran_on{nullptr};
    // Posted while the job is still blocked. The job's plain wait serves no queue, so the call has
    // to stay queued until the job returns; running any earlier would leave saw_job_over false.
    thread->Add_async_operation(Call([&] {
        saw_job_over = job_over.load();
        ran_on = This_thread();
        ran.Set();
    }));
    job.release.Set();
    ASSERT_TRUE(Signalled(ran));
    EXPECT_TRUE(saw_job_over);
    EXPECT_EQ(ran_on, thread);
    thread->Wait();
}

TEST(Thread, IdlePooledThreadServesItsQueue)
{
    SBlockingJob job;
    job.release.Set();
    CThread* thread = CThreadManager::Instance().Start_thread(job.Function());
    // Once the job is over the thread has no work but its queue, which is the state this test
    // needs.
    thread->Wait();
    libzorvel::CEvent ran;
    std::atomic<CThread*> ran_on{nullptr};
    thread->Add_async_operation(Call([&] {
        ran_on = This_thread();
        ran.Set();
    }));
    ASSERT_TRUE(Signalled(ran));
    EXPECT_EQ(ran_on, thread);
}

TEST(Thread, WaitedForCallReturnsAfterTheWorkerRanItWhileThePosterServesItsQueue)
{
    CThread* poster = This_thread();
    SBlockingJob idle;
    idle.release.Set();
    // The worker only has to exist and be idle, so that it picks up the call queued below.
    CThread* worker = CThreadManager::Instance().Start_thread(idle.Function());
    worker->Wait();

    std::atomic<bool> worker_ran{false}, poster_served{false};
    auto* call = new CSynchronizeFunction(Call([&] {
        // Ask the waiting poster for something and wait for it: only a poster that
        // serves its queue while it waits lets this finish.
        libzorvel::CEvent answered;
        poster->Add_async_operation(Call([&] {
            poster_served = true;
            answered.Set();
        }));
        worker_ran = answered.Wait_plain(test_deadline_ms) && This_thread() == worker;
    }));
    // Queuing does not block; the wait that follows does, and it also serves this thread's queue.
    // The call may be deleted only after that wait.
    worker->call_func(call);
    call->Wait();
    delete call;
    EXPECT_TRUE(worker_ran);
    EXPECT_TRUE(poster_served);
}

TEST(Thread, WaitedForCallPostedToItselfRunsInsideTheWait)
{
    bool ran = false;
    auto* call = new CSynchronizeFunction(Call([&] { ran = true; }));
    This_thread()->call_func(call);
    // The queue belongs to the waiting thread itself, so a wait that did not serve it would never
    // end.
    call->Wait();
    delete call;
    EXPECT_TRUE(ran);
}

TEST(Thread, EndingDropsQueuedCallsAndReleasesWaiters)
{
    CThreadImpl thread;  // never started: nothing serves its queue
    bool async_ran = false, sync_ran = false;
    thread.Add_async_operation(Call([&] { async_ran = true; }));
    auto* waited = new CSynchronizeFunction(Call([&] { sync_ran = true; }));
    thread.call_func(waited);
    // Ending is done from another thread because this one is about to block in the wait.
    std::thread ender([&] { thread.Thread_over(); });
    waited->Wait();  // released without the call having run
    ender.join();
    delete waited;
    EXPECT_FALSE(async_ran);
    EXPECT_FALSE(sync_ran);
    EXPECT_TRUE(thread.Is_over());
}

TEST(Thread, WaitForThreadOverPollsInStepsOf100Ms)
{
    CThreadImpl never_started;
    auto begin = std::chrono::steady_clock::now();
    never_started.Wait_for_thread_over(0);  // over already: returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));

    CThreadImpl running;
    running.Begin_thread();
    libzorvel::CEvent looping;
    // Shows that the loop is running before the clock is read, so that start-up time is not
    // measured.
    Post(&running, [&] { looping.Set(); });
    ASSERT_TRUE(Signalled(looping));
    begin = std::chrono::steady_clock::now();
    running.Wait_for_thread_over(250);  // gives up after 250 / 100 + 1 sleeps
    // 250 / 100 + 1 makes 3 sleeps of 100 ms, hence at least 300 ms although only 250 were asked
    // for.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(300));
    EXPECT_FALSE(running.Is_over());
    // The thread object is a local, so the loop must be ended and waited for before it goes out of
    // scope.
    running.End();
    running.Wait_for_thread_over(0);
    EXPECT_TRUE(running.Is_over());
}

TEST(Thread, ForeignThreadsAreWrappedOncePerThread)
{
    CThread* here = This_thread();
    EXPECT_EQ(This_thread(), here);
    CThread* there = nullptr;
    // The join makes the pointer readable here. It is only compared below and not followed, since
    // its thread has already ended.
    std::thread([&] { there = This_thread(); }).join();
    EXPECT_NE(there, here);
    EXPECT_NE(there, nullptr);
}

TEST(Thread, IsNotOverBetweenBeginAndItsLoopStarting)
{
    // Its owner would free it under the starting thread.
    CThreadImpl thread;
    // The check comes right after this call, when the new thread may not have reached its loop
    // yet.
    thread.Begin_thread();
    EXPECT_FALSE(thread.Is_over());
    thread.End();
    thread.Wait_for_thread_over(0);
    EXPECT_TRUE(thread.Is_over());
}

TEST(ThreadPool, NeverHandsOutAThreadThatWasEnded)
{
    SDrainedPool drained;
    CThreadManager& manager = CThreadManager::Instance();
    SBlockingJob first;
    first.release.Set();
    CThread* ended = manager.Start_thread(first.Function());
    ended->Wait();
    // Ended while idle, which is when the pool could hand it out again. The wait below makes sure
    // it is over before the next job is started.
    ended->End();
    ended->Wait_for_thread_over(test_deadline_ms);
    ASSERT_TRUE(ended->Is_over());

    SBlockingJob next;
    next.release.Set();
    CThread* thread = manager.Start_thread(next.Function());
    EXPECT_NE(thread, ended);
    // The job must also really start, since a different pointer alone would not show that the
    // thread works.
    EXPECT_TRUE(Signalled(next.started));
    thread->Wait();
}
