// A held window tree answers other threads' reads of its controls as the controls stood when
// it was held, exactly as the UI thread would have answered them then, without the UI thread:
// a worker reads while the UI thread is busy elsewhere or changes the controls. A release
// makes reads go to the UI thread again; a destroyed window answers as one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "UiTestSupport.h"

namespace
{
struct SReads
{
    std::string text, truncated, item;
    LRESULT length = 0, copied = 0, selection = 0, datum = 0, count = 0, item_length = 0, check = 0;
    BOOL enabled = FALSE;

    bool operator==(const SReads& other) const
    {
        return text == other.text && truncated == other.truncated && item == other.item && length == other.length &&
               copied == other.copied && selection == other.selection && datum == other.datum && count == other.count &&
               item_length == other.item_length && check == other.check && enabled == other.enabled;
    }
};

class HeldReads : public testing::Test
{
protected:
    void SetUp() override
    {
        Ui_test_start();
        m_page = CreateWindowExA(0, WC_STATIC, "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        m_edit = CreateWindowExA(0, WC_EDIT, "first text", WS_CHILD, 0, 0, 80, 20, m_page, nullptr, nullptr, nullptr);
        m_combo = CreateWindowExA(0, WC_COMBOBOX, "", WS_CHILD | CBS_DROPDOWNLIST, 0, 30, 80, 20, m_page, nullptr,
                                  nullptr, nullptr);
        m_check = CreateWindowExA(0, WC_BUTTON, "box", WS_CHILD | BS_AUTOCHECKBOX, 0, 60, 80, 20, m_page, nullptr,
                                  nullptr, nullptr);
        for (const char* entry : {"none", "half", "all"})
            SendMessageA(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        SendMessageA(m_combo, CB_SETITEMDATA, 1, 50);
        SendMessageA(m_combo, CB_SETCURSEL, 1, 0);
        SendMessageA(m_check, BM_SETCHECK, BST_CHECKED, 0);
        EnableWindow(m_combo, FALSE);
    }

    void TearDown() override
    {
        Ui_release_reads(m_page);
        DestroyWindow(m_page);
    }

    SReads Read() const
    {
        SReads reads;
        char buffer[64] = {};
        reads.length = SendMessageA(m_edit, WM_GETTEXTLENGTH, 0, 0);
        GetWindowTextA(m_edit, buffer, sizeof buffer);
        reads.text = buffer;
        reads.copied = GetWindowTextA(m_edit, buffer, 6);  // cut to what the buffer holds
        reads.truncated = buffer;
        reads.selection = SendMessageA(m_combo, CB_GETCURSEL, 0, 0);
        reads.datum = SendMessageA(m_combo, CB_GETITEMDATA, 1, 0);
        reads.count = SendMessageA(m_combo, CB_GETCOUNT, 0, 0);
        reads.item_length = SendMessageA(m_combo, CB_GETLBTEXTLEN, 2, 0);
        SendMessageA(m_combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buffer));
        reads.item = buffer;
        reads.check = SendMessageA(m_check, BM_GETCHECK, 0, 0);
        reads.enabled = IsWindowEnabled(m_combo);
        return reads;
    }

    // The reads from another thread; the UI thread runs its loop meanwhile.
    SReads Read_on_worker() const
    {
        SReads reads;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            reads = Read();
            done = true;
        });
        Ui_test_run_until([&] { return done.load(); });
        worker.join();
        return reads;
    }

    HWND m_page = nullptr, m_edit = nullptr, m_combo = nullptr, m_check = nullptr;
};
}  // namespace

TEST_F(HeldReads, AnswersAsTheUiThreadWouldWithoutItAndUntilReleased)
{
    const SReads on_ui_thread = Read();
    EXPECT_EQ(on_ui_thread.text, "first text");
    EXPECT_EQ(on_ui_thread.truncated, "first");
    EXPECT_EQ(on_ui_thread.datum, 50);
    EXPECT_EQ(on_ui_thread.item, "all");
    EXPECT_FALSE(on_ui_thread.enabled);

    Ui_hold_reads(m_page);
    EXPECT_TRUE(Read_on_worker() == on_ui_thread);

    // The reads need no UI thread: this one blocks on a plain condition, answering nothing.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    SReads held;
    std::thread worker([&] {
        held = Read();
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    }
    Ui_test_run_until([&] {  // should the reads have waited for the UI thread after all
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    });
    worker.join();
    EXPECT_TRUE(held == on_ui_thread);

    // Released, the controls' present state is read again.
    SetWindowTextA(m_edit, "second");
    SendMessageA(m_check, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(Read_on_worker().text, "first text");
    Ui_release_reads(m_page);
    const SReads released = Read_on_worker();
    EXPECT_EQ(released.text, "second");
    EXPECT_EQ(released.check, BST_UNCHECKED);
}

TEST_F(HeldReads, HoldsNestAndOtherWindowsAndMessagesGoToTheUiThread)
{
    HWND other = CreateWindowExA(0, WC_EDIT, "other", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
    Ui_hold_reads(m_page);
    Ui_hold_reads(m_page);
    EXPECT_EQ(Read_on_worker().text, "first text");
    SetWindowTextA(m_edit, "second");
    SetWindowTextA(other, "changed");
    Ui_release_reads(m_page);
    // Still held once.
    EXPECT_EQ(Read_on_worker().text, "first text");

    std::string read_other;
    LRESULT selected = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        char buffer[32] = {};
        GetWindowTextA(other, buffer, sizeof buffer);
        read_other = buffer;
        // A message that changes a held control is no read: it still reaches the control.
        SendMessageA(m_combo, CB_SETCURSEL, 2, 0);
        selected = SendMessageA(m_combo, CB_GETCURSEL, 0, 0);
        done = true;
    });
    Ui_test_run_until([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(read_other, "changed");
    EXPECT_EQ(selected, 1);  // the held answer
    EXPECT_EQ(SendMessageA(m_combo, CB_GETCURSEL, 0, 0), 2);
    DestroyWindow(other);
}

// A job reads the controls again and again while the UI thread changes them, the first change
// before the job's first read: every read answers as the controls stood at the hold.
TEST_F(HeldReads, AJobReadsWhatTheControlsHeldAtTheHoldWhileTheUiThreadChangesThem)
{
    const SReads at_hold = Read();
    Ui_hold_reads(m_page);
    SetWindowTextA(m_edit, "changed before the first read");

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, different{0};
    std::thread job([&] {
        while (!stop)
        {
            if (!(Read() == at_hold))
                ++different;
            ++reads;
        }
    });
    int changes = 0;
    EXPECT_TRUE(Ui_test_run_until([&] {
        ++changes;
        SetWindowTextA(m_edit, ("change " + std::to_string(changes)).c_str());
        SendMessageA(m_check, BM_SETCHECK, changes % 2 ? BST_UNCHECKED : BST_CHECKED, 0);
        SendMessageA(m_combo, CB_SETCURSEL, changes % 3, 0);
        SendMessageA(m_combo, CB_SETITEMDATA, 1, changes);
        EnableWindow(m_combo, changes % 2);
        return reads >= 100 && changes >= 50;
    }, 30000));
    stop = true;
    job.join();
    EXPECT_EQ(different, 0) << "of " << reads << " reads";

    Ui_release_reads(m_page);
    const SReads released = Read_on_worker();
    EXPECT_EQ(released.text, "change " + std::to_string(changes));
    EXPECT_EQ(released.check, changes % 2 ? BST_UNCHECKED : BST_CHECKED);
    EXPECT_EQ(released.selection, changes % 3);
    EXPECT_EQ(released.datum, changes);
    EXPECT_EQ(released.enabled, changes % 2 ? TRUE : FALSE);
}

// The held window goes while a job reads it: the job's reads answer as for any destroyed
// window, and a window made afterwards, wherever it lands, is read as it is.
TEST_F(HeldReads, AWindowDestroyedWhileHeldAnswersAsDestroyed)
{
    Ui_hold_reads(m_page);
    std::mutex mutex;
    std::condition_variable changed;
    int step = 0;  // 1: the job read the held page; 2: the page is gone
    SReads before, after;
    std::thread job([&] {
        before = Read();
        std::unique_lock<std::mutex> lock(mutex);
        step = 1;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return step == 2; });
        lock.unlock();
        after = Read();
        lock.lock();
        step = 3;
    });
    auto at = [&](int wanted) {
        return Ui_test_run_until([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return step == wanted;
        }, 20000);
    };
    EXPECT_TRUE(at(1));
    DestroyWindow(m_page);
    {
        std::lock_guard<std::mutex> lock(mutex);
        step = 2;
        changed.notify_all();
    }
    EXPECT_TRUE(at(3));
    job.join();
    EXPECT_EQ(before.text, "first text");
    EXPECT_EQ(after.text, "");
    EXPECT_EQ(after.length, 0);
    EXPECT_EQ(after.check, 0);
    EXPECT_EQ(after.selection, 0);
    EXPECT_FALSE(after.enabled);

    Ui_release_reads(m_page);  // a release of a window gone changes nothing
    m_edit = CreateWindowExA(0, WC_EDIT, "new", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
    SetWindowTextA(m_edit, "newer");
    std::string read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[32] = {};
        GetWindowTextA(m_edit, buffer, sizeof buffer);
        read = buffer;
        done = true;
    });
    Ui_test_run_until([&] { return done.load(); });
    reader.join();
    EXPECT_EQ(read, "newer");
    DestroyWindow(m_edit);
}
