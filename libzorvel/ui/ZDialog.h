// A top-level window of the "ZDialog" class that draws its widget tree on a red-brown
// background. Its window belongs to the creating thread, which routes its messages here.
#pragma once

#include "libzorvel/ui/ZWidget.h"

class CZDialog : public CZWidget
{
public:
    CZDialog(const char* title, unsigned long style);
    ~CZDialog() override;

    void Show();
    HWND Get_hwnd() const override { return m_hwnd; }
    void Draw(HDC dc, int x_origin, int y_origin) override;
    LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

    // The window procedure of the "ZDialog" class.
    static LRESULT Dialog_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    HWND m_hwnd = nullptr;
};
