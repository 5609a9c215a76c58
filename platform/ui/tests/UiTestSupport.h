// Shared by the window layer's tests: the offscreen platform, a UI thread, and waits with a
// deadline that keep the UI loop running.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdlib>
#include <functional>

#include "platform/ui/UiLoop.h"
#include "platform/ui/WindowCore.h"

inline void Ui_test_start()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Ui_startup();
}

// Runs the UI loop until the condition holds or 10 s pass; the condition's last value.
inline bool Run_until(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

inline QWidget* Widget_of(HWND hwnd) { return IsWindow(hwnd) ? hwnd->widget : nullptr; }
