/*
 * Creates top-level windows and ties each handle to its object, so that the static window
 * procedure can look the object up and pass the message on. The calling thread's map holds that
 * tie from the end of creation until WM_DESTROY. Painting fills the background first, then draws
 * the widget tree from the origin (0, 0).
 */
#include "libzorvel/ui/ZDialog.h"

#include "libzorvel/ui/ZUiManager.h"
#include "platform/base/WinError.h"
#include "platform/ui/WinGdi.h"

namespace
{
constexpr COLORREF dialog_colour = 221;  // red 221, green 0, blue 0
}

CZDialog::CZDialog(const char* title, unsigned long style)
{
    ATOM atom = CZUiManager::Instance().Get_class_atom();
    m_hwnd = CreateWindowExA(0, MAKEINTATOM(atom), title, static_cast<DWORD>(style), CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (!m_hwnd)
    {
        GetLastError();
        return;
    }
    // Messages sent while CreateWindowExA runs come before this entry, so they find no dialog and
    // get default handling.
    CZUiThreadManager::Instance().Add_dialog(m_hwnd, this);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    const LONG width = client.right - client.left, height = client.bottom - client.top;
    Set_rect(client.left, client.top, width > 0 ? static_cast<unsigned>(width) : 0, height > 0 ? static_cast<unsigned>(height) : 0);
    Set_background_brush(CreateSolidBrush(dialog_colour));
}

CZDialog::~CZDialog()
{
    // DestroyWindow sends WM_DESTROY before it returns, while this object can still answer it.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

void CZDialog::Show() { ShowWindow(m_hwnd, SW_SHOW); }

void CZDialog::Draw(HDC, int, int) {}

LRESULT CZDialog::Dialog_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    CZUiThreadManager* threads = CZUiThreadManager::Existing_instance();
    CZDialog* dialog = threads ? threads->Find_dialog(hwnd) : nullptr;
    if (!dialog)
        return DefWindowProcA(hwnd, message, wparam, lparam);
    return dialog->WindowProc(message, wparam, lparam);
}

LRESULT CZDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (Get_parent())
        return Get_top_parent()->WindowProc(message, wparam, lparam);
    switch (message)
    {
    case WM_DESTROY:
        if (CZUiThreadManager* threads = CZUiThreadManager::Existing_instance())
            threads->Remove_dialog(m_hwnd);
        // With the handle cleared, the destructor does not destroy the window a second time.
        m_hwnd = nullptr;
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(m_hwnd, &ps))
        {
            // PATCOPY paints with the selected brush; the old one goes back before the widgets
            // draw.
            HGDIOBJ replaced = SelectObject(dc, Get_background_brush());
            PatBlt(dc, Get_x(), Get_y(), static_cast<int>(Get_width()), static_cast<int>(Get_height()), PATCOPY);
            SelectObject(dc, replaced);
            Draw(dc, 0, 0);
            Draw_children(dc, 0, 0);
            EndPaint(m_hwnd, &ps);
        }
        return 0;
    }
    default: return DefWindowProcA(m_hwnd, message, wparam, lparam);
    }
}
