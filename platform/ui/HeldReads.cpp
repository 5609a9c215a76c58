// Held reads: answers to reads of a held window tree's controls, sent from other threads,
// kept from the first answer until the tree is released.
#include <map>
#include <string>
#include <tuple>

#include "platform/ui/WindowCoreState.h"

namespace window_core
{
namespace
{
// What a window answered: the result, and the text for a read that fills a buffer.
struct SHeldAnswer
{
    LRESULT result = 0;
    std::string text;
};

// The key of IsWindowEnabled's answer, which is no message.
constexpr UINT enabled_key = WM_NULL;

struct SHeldReads
{
    std::mutex mutex;
    std::map<HWND, int> windows;  // held windows and how many holds each
    std::map<std::tuple<HWND, UINT, WPARAM>, SHeldAnswer> answers;
    std::atomic<size_t> count{0};  // held windows; none: every read goes to the UI thread
};
SHeldReads s_held;

bool is_held(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    return s_held.windows.count(hwnd) != 0;
}

bool find_answer(HWND hwnd, UINT message, WPARAM wparam, SHeldAnswer& answer)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    const auto it = s_held.answers.find({hwnd, message, wparam});
    if (it == s_held.answers.end())
        return false;
    answer = it->second;
    return true;
}

// Kept while the window is still held; the first answer stays.
void keep_answer(HWND hwnd, UINT message, WPARAM wparam, const SHeldAnswer& answer)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    if (s_held.windows.count(hwnd))
        s_held.answers.emplace(std::make_tuple(hwnd, message, wparam), answer);
}

// Under the mutex.
void drop_answers(HWND hwnd)
{
    for (auto it = s_held.answers.lower_bound({hwnd, 0, 0}); it != s_held.answers.end() && std::get<0>(it->first) == hwnd;)
        it = s_held.answers.erase(it);
}

// The reads whose answer is the result alone, and those that fill a buffer with a text.
bool is_plain_read(UINT message)
{
    switch (message)
    {
    case BM_GETCHECK:
    case TBM_GETPOS:
    case UDM_GETPOS:
    case CB_GETCURSEL:
    case CB_GETCOUNT:
    case CB_GETITEMDATA:
    case CB_GETLBTEXTLEN:
    case WM_GETTEXTLENGTH:
        return true;
    default:
        return false;
    }
}

// The whole text of a buffer-filling read, asked of the UI thread with a buffer it fits in.
SHeldAnswer ask_text(HWND hwnd, UINT message, WPARAM wparam)
{
    SHeldAnswer answer;
    const bool item = message == CB_GETLBTEXT;
    const LRESULT length = send_across(hwnd, item ? CB_GETLBTEXTLEN : WM_GETTEXTLENGTH, item ? wparam : 0, 0);
    if (length < 0)
    {
        answer.result = length;
        return answer;
    }
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    answer.result = send_across(hwnd, message, item ? wparam : buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    answer.text = buffer.c_str();
    return answer;
}
}  // namespace

bool held_read(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result)
{
    const bool text = message == WM_GETTEXT || message == CB_GETLBTEXT;
    if (s_held.count.load(std::memory_order_acquire) == 0 || on_ui_thread() || !(text || is_plain_read(message)) ||
        !is_held(hwnd))
        return false;
    // The window's own length is what a text read is answered within, whatever the caller's buffer.
    const WPARAM key = message == WM_GETTEXT ? 0 : wparam;
    SHeldAnswer answer;
    if (!find_answer(hwnd, message, key, answer))
    {
        answer = text ? ask_text(hwnd, message, wparam) : SHeldAnswer{send_across(hwnd, message, wparam, lparam), {}};
        keep_answer(hwnd, message, key, answer);
    }
    if (message == WM_GETTEXT)
        result = Ui_copy_text(answer.text, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
    else if (message == CB_GETLBTEXT && answer.result >= 0 && lparam)
    {
        answer.text.copy(reinterpret_cast<LPSTR>(lparam), answer.text.size());
        reinterpret_cast<LPSTR>(lparam)[answer.text.size()] = '\0';
        result = answer.result;
    }
    else
        result = answer.result;
    return true;
}

bool held_enabled(HWND hwnd, BOOL& enabled)
{
    if (s_held.count.load(std::memory_order_acquire) == 0 || on_ui_thread() || !is_held(hwnd))
        return false;
    SHeldAnswer answer;
    if (!find_answer(hwnd, enabled_key, 0, answer))
    {
        BOOL asked = FALSE;
        if (!made_on_ui_thread(hwnd, asked, [&] { return IsWindowEnabled(hwnd); }))
            return false;
        answer.result = asked;
        keep_answer(hwnd, enabled_key, 0, answer);
    }
    enabled = static_cast<BOOL>(answer.result);
    return true;
}

void forget_held(HWND hwnd)
{
    if (s_held.count.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> lock(s_held.mutex);
    if (!s_held.windows.erase(hwnd))
        return;
    drop_answers(hwnd);
    s_held.count.store(s_held.windows.size(), std::memory_order_release);
}
}  // namespace window_core

using namespace window_core;

namespace
{
void add_tree(std::vector<HWND>& windows, HWND hwnd)
{
    windows.push_back(hwnd);
    for (HWND child : children_top_first(hwnd))
        add_tree(windows, child);
}

std::vector<HWND> tree_of(HWND root)
{
    std::vector<HWND> windows;
    if (IsWindow(root))
        add_tree(windows, root);
    return windows;
}

// One hold more (+1) or fewer (-1) on every window of the tree; a window no longer held
// forgets its answers.
void change_holds(HWND root, int change)
{
    if (!on_ui_thread())
        return;
    const std::vector<HWND> windows = tree_of(root);
    std::lock_guard<std::mutex> lock(s_held.mutex);
    for (HWND hwnd : windows)
    {
        int& holds = s_held.windows[hwnd];
        holds += change;
        if (holds > 0)
            continue;
        s_held.windows.erase(hwnd);
        drop_answers(hwnd);
    }
    s_held.count.store(s_held.windows.size(), std::memory_order_release);
}
}  // namespace

void Ui_hold_reads(HWND root) { change_holds(root, 1); }

void Ui_release_reads(HWND root) { change_holds(root, -1); }
