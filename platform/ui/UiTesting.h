// For tests, benchmarks and screenshot tools: the Qt widget behind a window, to grab what it
// shows or to give it input events, without reaching into the layer's private records.
#pragma once

#include "platform/ui/WinUser.h"

class QWidget;

// Null when hwnd is no window.
QWidget* Ui_widget_of(HWND hwnd);

// Spaces the UI tick ms apart (0: back to the usual 10 ms), so that a test can show what
// reaches the UI thread without it. UI thread only.
void Ui_test_set_tick_interval(int ms);
