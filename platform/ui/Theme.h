// Visual-style drawing in the shape of the theme calls, over Qt's style: push buttons only.
#pragma once

#include "platform/base/ComTypes.h"
#include "platform/ui/WinUser.h"

struct HTHEME__;
typedef HTHEME__* HTHEME;

constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr int BP_PUSHBUTTON = 1;
constexpr int PBS_NORMAL = 1, PBS_HOT = 2, PBS_PRESSED = 3, PBS_DISABLED = 4, PBS_DEFAULTED = 5;

// The theme data of the first class of the ';'-separated list the layer draws ("Button");
// null for none.
HTHEME OpenThemeData(HWND hwnd, const wchar_t* class_list);
HTHEME OpenThemeDataA(HWND hwnd, LPCSTR class_list);
HRESULT CloseThemeData(HTHEME theme);
// E_HANDLE for a null theme.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
