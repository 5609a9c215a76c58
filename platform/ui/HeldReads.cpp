// Held reads: answers to reads of a held window tree's controls, sent from other threads,
// taken when the tree is held and kept until it is released.
#include <strings.h>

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
    // Counts the holds and releases: an answer asked before one of them may be stale.
    uint64_t generation = 0;
    std::atomic<size_t> count{0};  // held windows; none: every read goes to the UI thread
};
SHeldReads s_held;

bool is_held(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    return s_held.windows.count(hwnd) != 0;
}

// The held answer, or the generation to keep one asked now under.
bool find_answer(HWND hwnd, UINT message, WPARAM wparam, SHeldAnswer& answer, uint64_t& generation)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    generation = s_held.generation;
    const auto it = s_held.answers.find({hwnd, message, wparam});
    if (it == s_held.answers.end())
        return false;
    answer = it->second;
    return true;
}

// Kept while the window is still held as it was when the answer was asked: an answer from
// before a release and a new hold would be kept as the new hold's.
void keep_answer(HWND hwnd, UINT message, WPARAM wparam, const SHeldAnswer& answer, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(s_held.mutex);
    if (s_held.windows.count(hwnd) && s_held.generation == generation)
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
    uint64_t generation = 0;
    if (!find_answer(hwnd, message, key, answer, generation))
    {
        answer = text ? ask_text(hwnd, message, wparam) : SHeldAnswer{send_across(hwnd, message, wparam, lparam), {}};
        keep_answer(hwnd, message, key, answer, generation);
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
    uint64_t generation = 0;
    if (!find_answer(hwnd, enabled_key, 0, answer, generation))
    {
        BOOL asked = FALSE;
        if (!made_on_ui_thread(hwnd, asked, [&] { return IsWindowEnabled(hwnd); }))
            return false;
        answer.result = asked;
        keep_answer(hwnd, enabled_key, 0, answer, generation);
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

using AAnswers = std::vector<std::pair<std::tuple<HWND, UINT, WPARAM>, SHeldAnswer>>;

// What the window answers now to the reads its class has, on the UI thread: the state the
// hold keeps. Other reads are kept from their first answer.
AAnswers answers_now(HWND hwnd)
{
    AAnswers answers;
    auto keep = [&](UINT message, WPARAM wparam, LRESULT result, std::string text = {}) {
        answers.push_back({{hwnd, message, wparam}, {result, std::move(text)}});
    };
    // A text read and its length read, as a caller with a buffer it fits in makes them.
    auto keep_text = [&](UINT length_message, UINT message, WPARAM item) {
        const LRESULT length = SendMessageA(hwnd, length_message, item, 0);
        keep(length_message, item, length);
        if (length < 0)
            return keep(message, item, length);
        std::string buffer(static_cast<size_t>(length) + 1, '\0');
        const LRESULT result = SendMessageA(hwnd, message, message == WM_GETTEXT ? buffer.size() : item,
                                            reinterpret_cast<LPARAM>(buffer.data()));
        keep(message, item, result, buffer.c_str());
    };
    keep_text(WM_GETTEXTLENGTH, WM_GETTEXT, 0);
    keep(enabled_key, 0, IsWindowEnabled(hwnd));
    const char* name = hwnd->class_name.c_str();
    if (!strcasecmp(name, WC_BUTTON))
        keep(BM_GETCHECK, 0, SendMessageA(hwnd, BM_GETCHECK, 0, 0));
    else if (!strcasecmp(name, TRACKBAR_CLASS))
        keep(TBM_GETPOS, 0, SendMessageA(hwnd, TBM_GETPOS, 0, 0));
    else if (!strcasecmp(name, UPDOWN_CLASS))
        keep(UDM_GETPOS, 0, SendMessageA(hwnd, UDM_GETPOS, 0, 0));
    else if (!strcasecmp(name, WC_COMBOBOX))
    {
        keep(CB_GETCURSEL, 0, SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
        const LRESULT count = SendMessageA(hwnd, CB_GETCOUNT, 0, 0);
        keep(CB_GETCOUNT, 0, count);
        for (WPARAM item = 0; static_cast<LRESULT>(item) < count; ++item)
        {
            keep(CB_GETITEMDATA, item, SendMessageA(hwnd, CB_GETITEMDATA, item, 0));
            keep_text(CB_GETLBTEXTLEN, CB_GETLBTEXT, item);
        }
    }
    return answers;
}

// One hold more (+1) or fewer (-1) on every window of the tree; a window held anew keeps
// what it answers now, one no longer held forgets its answers.
void change_holds(HWND root, int change)
{
    if (!on_ui_thread())
        return;
    const std::vector<HWND> windows = tree_of(root);
    std::vector<AAnswers> now(windows.size());
    if (change > 0)
        for (size_t i = 0; i < windows.size(); ++i)
            if (!is_held(windows[i]))
                now[i] = answers_now(windows[i]);  // without the mutex: the window's own code runs
    std::lock_guard<std::mutex> lock(s_held.mutex);
    ++s_held.generation;
    for (size_t i = 0; i < windows.size(); ++i)
    {
        const HWND hwnd = windows[i];
        int& holds = s_held.windows[hwnd];
        holds += change;
        if (holds == 1 && change > 0)
            for (auto& [key, answer] : now[i])
                s_held.answers[key] = std::move(answer);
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
