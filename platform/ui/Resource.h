// Dialog and menu templates kept as data in the module that owns them, and the lookup by
// module and id. A module registers its tables once, at static initialisation, with a
// CResourceRegistrar; the executable registers under the empty module name.
#pragma once

#include <cstddef>

#include "platform/ui/WinUser.h"

// One control of a dialog template; the rectangle is in dialog units. Templates are static
// data compiled into their module: every pointer in them points at static data too.
struct SDialogItemTemplate
{
    WORD id;
    const char* class_name;  // WC_BUTTON, WC_STATIC, WC_EDIT, ... (WinUser.h)
    short x, y, cx, cy;
    DWORD style;             // WS_CHILD and WS_VISIBLE are the caller's to give
    const char* text;
    DWORD ex_style = 0;
};

struct SDialogTemplate
{
    WORD id;
    DWORD style;             // WS_POPUP or WS_CHILD, WS_CAPTION, WS_VISIBLE, DS_...
    short x, y, cx, cy;      // dialog units
    const char* caption;
    WORD point_size;         // the template font; 0 = the default GUI font
    const char* font_face;
    const SDialogItemTemplate* items;
    size_t item_count;
    DWORD ex_style = 0;
};

// One entry of a menu template: a string item, a separator (MF_SEPARATOR) or a popup
// (MF_POPUP) whose entries follow up to its MF_END entry.
struct SMenuItemTemplate
{
    UINT flags;
    UINT id;
    const char* text;
};

struct SMenuTemplate
{
    WORD id;
    const SMenuItemTemplate* items;  // ends with an entry whose flags hold MF_END at depth 0
    size_t item_count;
};

// An icon: a picture Qt can read (PNG, ICO, ...), either held in the program as bytes or kept
// as a file; a relative file resolves against the executable's folder.
struct SIconResource
{
    WORD id;
    const unsigned char* data;  // null: read file
    size_t size;
    const char* file = nullptr;
};

#define RT_ICON MAKEINTRESOURCE(3)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_MENU MAKEINTRESOURCE(4)
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;

// The module of that name ("" or null = the executable); never null, created on first use.
HMODULE GetModuleHandleA(LPCSTR module_name);
#define GetModuleHandle GetModuleHandleA
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
#define FindResource FindResourceA
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The template itself: an SDialogTemplate* for RT_DIALOG, an SMenuTemplate* for RT_MENU, an
// SIconResource* for RT_GROUP_ICON (or RT_ICON).
LPVOID LockResource(HGLOBAL resource);

class CResourceRegistrar
{
public:
    CResourceRegistrar(const char* module_name, const SDialogTemplate* dialogs, size_t dialog_count,
                       const SMenuTemplate* menus = nullptr, size_t menu_count = 0);
    // A dialog template found by its name, as a named dialog resource is.
    CResourceRegistrar(const char* module_name, const char* dialog_name, const SDialogTemplate* dialog);
    CResourceRegistrar(const char* module_name, const SIconResource* icons, size_t icon_count);
};
