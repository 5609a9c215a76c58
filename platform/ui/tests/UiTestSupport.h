// Shared by the window layer's tests and those above it: the offscreen platform and a UI thread
// (UiTesting.h has the waits, input and pictures).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/UiLoop.h"
#include "platform/ui/UiTesting.h"

// A configuration folder of the test program's own, removed at exit: Qt's file dialogs keep
// their history in QtProject.conf there, and the application its settings, instead of in the
// user's real configuration.
inline void Ui_test_private_config()
{
    static const char* folder = [] {
        static char pattern[] = "/tmp/ui_test_config_XXXXXX";
        if (!mkdtemp(pattern))
            return static_cast<const char*>(nullptr);
        setenv("XDG_CONFIG_HOME", pattern, 1);
        std::atexit([] { std::filesystem::remove_all(pattern); });
        return static_cast<const char*>(pattern);
    }();
    (void)folder;
}

inline void Ui_test_start()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Ui_test_private_config();
    Ui_startup();
}

inline QWidget* Widget_of(HWND hwnd) { return Ui_widget_of(hwnd); }
