// For tests, benchmarks and screenshot tools: the Qt widget behind a window, to grab what it
// shows or to give it input events, without reaching into the layer's private records.
#pragma once

#include "platform/ui/WinUser.h"

class QWidget;

// Null when hwnd is no window.
QWidget* Ui_widget_of(HWND hwnd);
