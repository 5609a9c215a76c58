// Window classes that a program registers with its own window procedure, in the shape of
// RegisterClassExA: windows of such a class answer every message through that procedure,
// and DefWindowProcA gives them the layer's default handling.
#pragma once

#include "platform/ui/WinUser.h"

typedef WORD ATOM;
typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

#define MAKEINTATOM(atom) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(atom))))

constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8, CS_PARENTDC = 0x80;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410, ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct WNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// 0 and ERROR_CLASS_ALREADY_EXISTS for a name already registered (the layer's own class
// names count) or without a procedure.
ATOM RegisterClassExA(const WNDCLASSEXA* window_class);
ATOM RegisterClassA(const WNDCLASSA* window_class);
// By name or by atom (MAKEINTATOM); FALSE for a class that is not registered.
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
#define RegisterClassEx RegisterClassExA
#define RegisterClass RegisterClassA
#define UnregisterClass UnregisterClassA

// For the layer: a class name given by atom as its name (null for an unknown atom); other
// names unchanged.
LPCSTR Ui_class_name(LPCSTR class_name);
// For the layer: the place and size of a new top-level window whose values are CW_USEDEFAULT.
void Ui_default_window_rect(int& x, int& y, int& width, int& height);
