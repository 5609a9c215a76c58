// Window layer: a full composed paint of an 800 x 580 dialog with 30 children, and the round
// trip of a cross-thread SendMessage while the UI loop is idle and while it paints.
// --small-pages: run without the application's huge-page heap.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ui/Controls.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/UiTesting.h"
#include "Tessaloom/Pallworth/HugePageHeap.h"

namespace
{
// Composes its background and every child into one off-screen picture per paint.
class CComposedDialog : public CWnd
{
public:
    int frames = 0;
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(client);
        CDC picture;
        picture.CreateCompatibleDC(&dc);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height());
        CBitmap* old = picture.SelectObject(&bitmap);
        picture.FillSolidRect(client, RGB(204, 204, 204));
        for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT))
        {
            CRect r;
            child->GetWindowRect(r);
            ScreenToClient(r);
            picture.SetViewportOrg(r.left, r.top);
            child->SendMessageA(WM_PRINT, reinterpret_cast<WPARAM>(picture.m_hDC), PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        }
        picture.SetViewportOrg(0, 0);
        dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
        picture.SelectObject(old);
        ++frames;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CComposedDialog, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CComposedDialog& dialog()
{
    static CComposedDialog* d = [] {
        auto* w = new CComposedDialog;  // lives for the whole run
        w->CreateEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 580), nullptr, 0);
        const char* classes[] = {WC_BUTTON, WC_STATIC, WC_EDIT, WC_COMBOBOX, TRACKBAR_CLASS, PROGRESS_CLASS};
        for (int i = 0; i < 30; ++i)
        {
            int x = 10 + (i % 5) * 155, y = 10 + (i / 5) * 90;
            DWORD style = WS_CHILD | WS_VISIBLE | (i % 6 == 0 && i % 12 == 0 ? BS_AUTOCHECKBOX : 0);
            CreateWindowExA(0, classes[i % 6], "Control", style, x, y, 140, 24, w->m_hWnd,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(100 + i)), nullptr, nullptr);
        }
        // Warm: the first frames fill Qt's font and style caches, whichever benchmark runs first.
        for (int i = 0; i < 5; ++i)
            Ui_widget_of(w->m_hWnd)->grab();
        return w;
    }();
    return *d;
}

void BM_ComposedPaint800x580(benchmark::State& state)
{
    QWidget* widget = Ui_widget_of(dialog().m_hWnd);
    for (auto _ : state)
    {
        // Rendering runs the dialog's own paint into a picture, as an exposed window would.
        QPixmap picture = widget->grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["frames"] = dialog().frames;
}
BENCHMARK(BM_ComposedPaint800x580)->Unit(benchmark::kMillisecond);
// The same frame in a loop that handles the waiting events after each, as the repainting
// loop below runs. On small pages it costs several times the back-to-back one: the frame's
// two pictures (the grab and the composed bitmap) are freed at the top of the heap, glibc
// gives them back to the kernel there, and the next frame faults them in again.
void BM_PaintThenEvents800x580(benchmark::State& state)
{
    QWidget* widget = Ui_widget_of(dialog().m_hWnd);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(widget->grab());
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PaintThenEvents800x580)->Unit(benchmark::kMillisecond);
// The frame as a shown window paints it, into its backing store, and then the waiting events:
// one picture a frame, not two, which the heap keeps also on small pages.
void BM_RepaintThenEvents800x580(benchmark::State& state)
{
    QWidget* widget = Ui_widget_of(dialog().m_hWnd);
    for (auto _ : state)
    {
        widget->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RepaintThenEvents800x580)->Unit(benchmark::kMillisecond);

// Round trips measured on a worker while the UI thread runs its loop, idle or repainting.
// Repainting is driven here, a frame and then the events that wait, as a window that repaints
// without pause runs. Left to a zero-interval timer, how often Qt ran the timer between the
// worker's posted sends depended on what ran in the process before (a frame per send when run
// alone or after the paint benchmark, one frame every ten sends after the idle one), so the
// figure changed tenfold with the order. frames_per_send says how the two shared the thread.
void round_trips(benchmark::State& state, bool painting)
{
    HWND target = dialog().m_hWnd;
    QWidget* widget = Ui_widget_of(target);
    long frames = 0;
    double grab_seconds = 0, events_seconds = 0;  // of the UI loop, while painting
    constexpr int trips = 200;
    for (auto _ : state)
    {
        double seconds = 0;
        std::atomic<bool> done{false};
        QEventLoop loop;
        std::thread worker([&] {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < trips; ++i)
                SendMessageA(target, WM_GETTEXTLENGTH, 0, 0);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        if (painting)
            while (!done)
            {
                const auto frame = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(widget->grab());
                const auto events = std::chrono::steady_clock::now();
                ++frames;
                QCoreApplication::processEvents();
                grab_seconds += std::chrono::duration<double>(events - frame).count();
                events_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - events).count();
            }
        else
            loop.exec();
        worker.join();
        state.SetIterationTime(seconds / trips);
    }
    if (painting)
    {
        state.counters["frames_per_send"] = static_cast<double>(frames) / (trips * static_cast<double>(state.iterations()));
        state.counters["frame_ms"] = frames ? grab_seconds * 1000 / static_cast<double>(frames) : 0;
        state.counters["events_ms"] = frames ? events_seconds * 1000 / static_cast<double>(frames) : 0;
    }
}

void BM_SendMessageRoundTripIdle(benchmark::State& state) { round_trips(state, false); }
void BM_SendMessageRoundTripWhilePainting(benchmark::State& state) { round_trips(state, true); }
BENCHMARK(BM_SendMessageRoundTripIdle)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendMessageRoundTripWhilePainting)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    // The application starts itself with huge pages for its heap; so does the benchmark,
    // unless asked not to.
    bool huge_pages = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--small-pages") == 0)
        {
            huge_pages = false;
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (huge_pages)
        Set_up_heap(argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Ui_startup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
