// For tests, benchmarks and screenshot tools: input, pictures and runs of the UI loop through
// the window layer, so that code above it needs no Qt of its own.
//
// Ui_widget_of and Ui_test_set_tick_interval are in platform_ui; everything else is in
// platform_ui_testing, which a test program links for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/WinUser.h"

class QObject;
class QWidget;

// Null when hwnd is no window.
QWidget* Ui_widget_of(HWND hwnd);

// Spaces the UI tick ms apart (0: back to the usual 10 ms), so that a test can show what
// reaches the UI thread without it. UI thread only.
void Ui_test_set_tick_interval(int ms);

// Runs the UI thread's loop until the condition holds or ms pass; the condition's last value.
bool Ui_test_run_until(const std::function<bool()>& condition, int ms = 10000);
// Handles what waits for the UI loop now, without waiting for more.
void Ui_test_process_events();

// Calls the function on the UI thread every ms, from inside whatever loop runs there (a modal
// dialog's too), until destroyed; with the tick spaced out it still fires. UI thread only.
class CUiTestTimer
{
public:
    CUiTestTimer(int ms, std::function<void()> call);
    ~CUiTestTimer();
    CUiTestTimer(const CUiTestTimer&) = delete;
    CUiTestTimer& operator=(const CUiTestTimer&) = delete;

private:
    std::unique_ptr<QObject> m_timer;
};

// A picture of what a window shows, in 0xAARRGGBB pixels, row by row.
struct SUiTestImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bool Empty() const { return pixels.empty(); }
    // The pixel's colour as RGB(r, g, b); CLR_INVALID outside the picture.
    COLORREF Pixel(int x, int y) const;
};

// What the window shows now: its paint handler runs into a grab of its widget. Empty when
// hwnd is no window.
SUiTestImage Ui_test_grab(HWND hwnd);

// A left click (twice: a double click) at a point of the window's client area, given to the
// Qt widget there (a list's viewport rather than its frame), as a real click is.
void Ui_test_click(HWND hwnd, POINT point, bool twice = false);

enum class EUiTestKey
{
    Return,
    Escape,
    End,
};
// A key pressed and released on the window, as typed while it has the keyboard.
void Ui_test_key(HWND hwnd, EUiTestKey key);

// Moves the mouse pointer over a point of the window's client area.
void Ui_test_set_cursor_pos(HWND hwnd, POINT point);

// A rich edit's character format at a caret position: that of the character before it.
struct SUiTestCharFormat
{
    bool bold = false;
    bool italic = false;
    COLORREF colour = 0;
    SUiTestImage picture;  // the character's picture; empty when it is text
};
// False when hwnd is no rich edit or the position is outside its text.
bool Ui_test_rich_char_format(HWND rich, int position, SUiTestCharFormat* format);
// Puts text on the clipboard.
void Ui_test_set_clipboard_text(const char* text);
// Pastes the clipboard into a rich edit at its caret, as Ctrl+V does.
void Ui_test_paste(HWND rich);
// Drops text on a point of a rich edit's text area, as a drag from another program would;
// true when the control took the drop.
bool Ui_test_drop_text(HWND rich, POINT point, const char* text);
