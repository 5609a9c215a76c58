// Windows, messages, notifications and control messages in the shape of the Win32 calls,
// over Qt widgets. Window text in char* is the locale's multibyte text (UTF-8 on Linux).
#pragma once

#include "platform/base/MessageQueue.h"  // WM_QUIT, WM_TIMER, WM_USER, MSG, SetTimer, KillTimer
#include "platform/base/WinTypes.h"      // HWND, HINSTANCE, WPARAM, LPARAM, LRESULT, POINT

// The handle types point to structs that are only declared, so callers can pass them around but
// not look inside, and the compiler rejects an HMENU where an HDC is wanted.
struct HDC__;
typedef HDC__* HDC;
struct HMENU__;
typedef HMENU__* HMENU;
struct HGDIOBJ__;
typedef HGDIOBJ__* HGDIOBJ;
// These five names are one type, so SelectObject and DeleteObject take any of them, but the
// compiler cannot catch a pen passed as a region, and overloads on two of these names would clash.
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HRGN;
struct HCURSOR__;
typedef HCURSOR__* HCURSOR;
typedef HCURSOR HICON;

// Red is in the low byte and blue in the third, the reverse of a BGRA bitmap pixel read as a
// 32-bit number, so red and blue must be swapped when a COLORREF is written into bitmap bits.
typedef DWORD COLORREF;
typedef uintptr_t DWORD_PTR;
typedef const void* LPCVOID;
typedef int32_t INT32;

struct RECT
{
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
struct SIZE
{
    LONG cx, cy;
};

// The cast to WORD keeps 16 bits, so the pointer value stays below 0x10000 and IS_INTRESOURCE can
// recognise it: 32512 becomes 0x7F00. Such a pointer is a number and must not be read as a string.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Also true for a null pointer, since 0 >> 16 is 0, so code that treats a missing name differently
// must test for null first.
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// The result is unsigned: a coordinate of -5 is stored as 0xFFFB and comes back as 65531, so
// positions need GET_X_LPARAM instead.
constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 even when the value is 64 bits wide, not the topmost word.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
// Both halves are masked so that a negative low half cannot spill into the high one: low = -1 and
// high = 2 give 0x0002FFFF.
constexpr DWORD MAKELONG(DWORD low, DWORD high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
#define MAKEWPARAM(l, h) static_cast<WPARAM>(MAKELONG(l, h))
#define MAKELPARAM(l, h) static_cast<LPARAM>(MAKELONG(l, h))
#define MAKELRESULT(l, h) static_cast<LRESULT>(MAKELONG(l, h))
// The cast through short brings the sign back, 0xFFFB to -5. Points left of or above the client
// area are negative, for example while the mouse is captured.
#define GET_X_LPARAM(lp) static_cast<int>(static_cast<short>(LOWORD(lp)))
#define GET_Y_LPARAM(lp) static_cast<int>(static_cast<short>(HIWORD(lp)))

// RGB(0x11, 0x22, 0x33) is 0x00332211. The top byte stays zero, so no colour built here can equal
// CLR_NONE or CLR_DEFAULT.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return r | (g << 8) | (static_cast<DWORD>(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return c & 0xFF; }
constexpr BYTE GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr BYTE GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
// These two are markers, not colours, and must be tested before the value is split: the getters
// would turn CLR_NONE into white and CLR_DEFAULT into black.
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// Window messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
               WM_SIZE = 0x0005, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
               WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
               WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
               WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_CTLCOLOR = 0x0019,
               WM_SETCURSOR = 0x0020, WM_ICONERASEBKGND = 0x0027, WM_DRAWITEM = 0x002B, WM_SETFONT = 0x0030,
               WM_GETFONT = 0x0031, WM_QUERYDRAGICON = 0x0037, WM_NOTIFY = 0x004E,
               WM_STYLECHANGED = 0x007D, WM_GETICON = 0x007F, WM_SETICON = 0x0080, WM_NCDESTROY = 0x0082, WM_NCHITTEST = 0x0084,
               WM_NCPAINT = 0x0085, WM_NCLBUTTONDOWN = 0x00A1, WM_KEYDOWN = 0x0100,
               WM_CHAR = 0x0102, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
               WM_SYSCOMMAND = 0x0112, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
               WM_CTLCOLORMSGBOX = 0x0132, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134,
               WM_CTLCOLORBTN = 0x0135, WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSCROLLBAR = 0x0137,
               WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
               WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
               WM_RBUTTONUP = 0x0205, WM_MOVING = 0x0216, WM_MOUSELEAVE = 0x02A3,
               WM_PRINT = 0x0317, WM_PRINTCLIENT = 0x0318, WM_APP = 0x8000;
// Messages reflected from a parent back to the control that sent them.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// Numbers from WM_USER up have a meaning only for one window class. This one equals TBM_GETPOS,
// and PBM_SETRANGE equals TBM_GETRANGEMIN (both WM_USER + 1), so the receiver's class must be
// known before such a message is decoded or sent.
constexpr UINT DM_GETDEFID = WM_USER + 0;

// WM_CTLCOLOR kinds (the nCtlColor argument of OnCtlColor).
constexpr UINT CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3,
               CTLCOLOR_DLG = 4, CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u,
                WS_MINIMIZE = 0x20000000u, WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u,
                WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u,
                WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u,
                WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
                WS_THICKFRAME = 0x00040000u, WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u,
                WS_MINIMIZEBOX = 0x00020000u, WS_MAXIMIZEBOX = 0x00010000u;
// Extended styles are a separate word with its own bit meanings: WS_EX_STATICEDGE has the same
// value as WS_GROUP. They belong in ex_style or GWL_EXSTYLE and must not be merged with the WS_
// bits.
constexpr DWORD WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20, WS_EX_TOOLWINDOW = 0x80,
                WS_EX_CLIENTEDGE = 0x200, WS_EX_STATICEDGE = 0x20000;
// DS_SHELLFONT is two bits, 0x48, so a test must compare the masked value with the whole constant;
// a style with only DS_SETFONT also gives a nonzero result from the mask.
constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_FIXEDSYS = 0x8, DS_CONTROL = 0x400,
                DS_CENTER = 0x800, DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Control styles.
constexpr DWORD BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
                BS_RADIOBUTTON = 4, BS_3STATE = 5, BS_AUTO3STATE = 6, BS_GROUPBOX = 7,
                BS_AUTORADIOBUTTON = 9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF,
                BS_PUSHLIKE = 0x1000;
// The values under SS_TYPEMASK are numbers, not flags: SS_ICON (3) equals SS_CENTER | SS_RIGHT.
// Mask first and compare; SS_NOTIFY and SS_CENTERIMAGE lie outside the mask and can be tested as
// bits.
constexpr DWORD SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_ICON = 3, SS_OWNERDRAW = 0xD,
                SS_BITMAP = 0xE, SS_TYPEMASK = 0x1F, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200;
constexpr DWORD ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_PASSWORD = 0x20,
                ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100,
                ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
// The kind is a number in the low two bits. Testing style & CBS_DROPDOWN is also true for
// CBS_DROPDOWNLIST, since 3 contains 2; compare style & 3 instead.
constexpr DWORD CBS_SIMPLE = 1, CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_SORT = 0x100,
                CBS_HASSTRINGS = 0x200;
constexpr DWORD LBS_NOTIFY = 1, LBS_SORT = 2, LBS_NOREDRAW = 4, LBS_OWNERDRAWFIXED = 0x10,
                LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40;
// TBS_HORZ is zero and cannot be tested for; a trackbar is horizontal when TBS_VERT is absent.
constexpr DWORD TBS_HORZ = 0, TBS_VERT = 2, TBS_NOTICKS = 0x10, TBS_FIXEDLENGTH = 0x40;
constexpr DWORD UDS_WRAP = 1, UDS_SETBUDDYINT = 2, UDS_ALIGNRIGHT = 4, UDS_ALIGNLEFT = 8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_NOTHOUSANDS = 0x80;
constexpr DWORD PBS_SMOOTH = 1;
constexpr DWORD LVS_REPORT = 1, LVS_SINGLESEL = 4, LVS_SHOWSELALWAYS = 8, LVS_NOSORTHEADER = 0x8000;
// These bits are the list view's own and travel by LVM_SETEXTENDEDLISTVIEWSTYLE, not in the
// window's extended style, where 0x20 would mean WS_EX_TRANSPARENT instead of
// LVS_EX_FULLROWSELECT.
constexpr DWORD LVS_EX_GRIDLINES = 1, LVS_EX_FULLROWSELECT = 0x20, LVS_EX_REGIONAL = 0x200,
                LVS_EX_DOUBLEBUFFER = 0x10000;
constexpr DWORD HDS_BUTTONS = 2;
constexpr DWORD TVS_HASBUTTONS = 1, TVS_HASLINES = 2, TVS_LINESATROOT = 4,
                TVS_SHOWSELALWAYS = 0x20, TVS_FULLROWSELECT = 0x1000;
constexpr DWORD TCS_FOCUSONBUTTONDOWN = 0x1000, TCS_FIXEDWIDTH = 0x400,
                TCS_OWNERDRAWFIXED = 0x2000, TCS_FOCUSNEVER = 0x8000;

// Window classes of the layer.
#define WC_DIALOG "#32770"
#define WC_BUTTON "Button"
#define WC_STATIC "Static"
#define WC_EDIT "Edit"
#define WC_COMBOBOX "ComboBox"
#define WC_LISTBOX "ListBox"
#define TRACKBAR_CLASS "msctls_trackbar32"
#define UPDOWN_CLASS "msctls_updown32"
#define PROGRESS_CLASS "msctls_progress32"
#define WC_LISTVIEW "SysListView32"
#define WC_HEADER "SysHeader32"
#define WC_TREEVIEW "SysTreeView32"
#define WC_TABCONTROL "SysTabControl32"

// Notifications.
struct NMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    // The code decides which larger structure the NMHDR pointer really points to, so check it, and
    // the sender where codes are shared, before casting. The cast works because the header is the
    // first member of each notification structure below.
    UINT code;
};
typedef NMHDR* LPNMHDR;
// Codes are negative numbers held in an unsigned type, so NM_CLICK is 0xFFFFFFFE. Keep them in a
// UINT; they are shared between kinds of control, so the code alone does not tell who sent it.
constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3),
               NM_RCLICK = static_cast<UINT>(-5), NM_CUSTOMDRAW = static_cast<UINT>(-12);
// Codes sent with WM_COMMAND repeat between classes: BN_CLICKED and STN_CLICKED are both 0,
// CBN_SELCHANGE and LBN_SELCHANGE both 1. A handler has to look at the control id together with
// the code.
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT STN_CLICKED = 0;
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
constexpr UINT TVN_SELCHANGED = static_cast<UINT>(-402);
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);

struct NMUPDOWN
{
    NMHDR hdr;
    int iPos;
    // By the Win32 contract UDN_DELTAPOS arrives before the change: iPos is the current position,
    // iDelta the proposed step, and a nonzero answer refuses it. With iPos 10 and iDelta -1 the
    // control is about to go to 9.
    int iDelta;
};
struct NMCUSTOMDRAW
{
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
constexpr DWORD CDDS_PREPAINT = 1;
// These are answers to NM_CUSTOMDRAW. A handler that has painted nothing must return
// CDRF_DODEFAULT, because CDRF_SKIPDEFAULT tells the control to leave its own painting out.
constexpr LRESULT CDRF_DODEFAULT = 0, CDRF_SKIPDEFAULT = 4, CDRF_NOTIFYITEMDRAW = 0x20;
// Matches NMLISTVIEW field for field up to lParam and then adds uKeyFlags, so code given an
// NMLISTVIEW must not read that last field through this type.
struct NMITEMACTIVATE
{
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
struct NMLISTVIEW
{
    NMHDR hdr;
    // In Win32 -1 stands for no single item, as for a click below the last row, so check it before
    // using it as an index.
    int iItem;
    int iSubItem;
    UINT uNewState;
    // Compare old and new state to find what changed: old 0 and new 3 (focused and selected) means
    // the row has just become selected, while the selected bit in both means only something else
    // changed.
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

// Owner drawing.
struct DRAWITEMSTRUCT
{
    UINT CtlType;
    UINT CtlID;
    // Unsigned, so the -1 that Win32 passes for an empty list box appears as 0xFFFFFFFF and passes
    // a plain "not negative" check.
    UINT itemID;
    UINT itemAction;
    // A combination of ODS_ bits, so test each with & rather than comparing: a selected item with
    // focus is 0x11.
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
constexpr UINT ODT_LISTBOX = 2, ODT_BUTTON = 4, ODT_STATIC = 5, ODT_HEADER = 100, ODT_TAB = 101;
constexpr UINT ODA_DRAWENTIRE = 1;
constexpr UINT ODS_SELECTED = 1, ODS_DISABLED = 4, ODS_FOCUS = 0x10;

// Buttons.
constexpr UINT BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3,
               BM_SETSTYLE = 0xF4, BM_CLICK = 0xF5;
// The check state is a number in the low two bits, with pushed and focus as flags above it.
// BM_GETSTATE on a checked, pushed, focused button gives 1 + 4 + 8 = 13, and 13 & 3 recovers
// BST_CHECKED.
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4,
               BST_FOCUS = 8;
// Statics.
constexpr UINT STM_SETIMAGE = 0x172, STM_GETIMAGE = 0x173;
constexpr UINT IMAGE_BITMAP = 0;
// Edits.
constexpr UINT EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_GETRECT = 0xB2, EM_SETRECT = 0xB3,
               EM_SCROLLCARET = 0xB7, EM_GETLINECOUNT = 0xBA, EM_REPLACESEL = 0xC2,
               EM_LIMITTEXT = 0xC5, EM_SETREADONLY = 0xCF;
// Combo boxes.
constexpr UINT CB_ADDSTRING = 0x143, CB_DELETESTRING = 0x144, CB_GETCOUNT = 0x146,
               CB_GETCURSEL = 0x147, CB_GETLBTEXT = 0x148, CB_GETLBTEXTLEN = 0x149,
               CB_INSERTSTRING = 0x14A, CB_RESETCONTENT = 0x14B, CB_FINDSTRING = 0x14C,
               CB_SELECTSTRING = 0x14D, CB_SETCURSEL = 0x14E, CB_GETITEMDATA = 0x150,
               CB_SETITEMDATA = 0x151, CB_FINDSTRINGEXACT = 0x158;
// Index 0 is a valid answer, so results must be compared with -1 and not tested for zero. From
// CB_GETITEMDATA, -1 is also what an item storing -1 would return.
constexpr int CB_ERR = -1;
// List boxes.
constexpr UINT LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182,
               LB_RESETCONTENT = 0x184, LB_SETCURSEL = 0x186, LB_GETCURSEL = 0x188,
               LB_GETTEXT = 0x189, LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B,
               LB_GETTOPINDEX = 0x18E, LB_GETITEMRECT = 0x198, LB_GETITEMDATA = 0x199,
               LB_SETITEMDATA = 0x19A, LB_SETITEMHEIGHT = 0x1A0, LB_GETITEMHEIGHT = 0x1A1,
               LB_ITEMFROMPOINT = 0x1A9;
constexpr int LB_ERR = -1;
// Trackbars.
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6,
               TBM_SETRANGEMIN = WM_USER + 7, TBM_SETRANGEMAX = WM_USER + 8,
               TBM_SETTICFREQ = WM_USER + 20, TBM_SETPAGESIZE = WM_USER + 21,
               TBM_SETLINESIZE = WM_USER + 23, TBM_GETTHUMBRECT = WM_USER + 25,
               TBM_SETTHUMBLENGTH = WM_USER + 27, TBM_GETTHUMBLENGTH = WM_USER + 28;
// These arrive in the low word of wParam with WM_HSCROLL or WM_VSCROLL. In Win32 the high word
// holds the position only for TB_THUMBPOSITION and TB_THUMBTRACK, and only 16 bits of it; for the
// other codes ask with TBM_GETPOS.
constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3,
               TB_THUMBPOSITION = 4, TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7,
               TB_ENDTRACK = 8;
// Equal to TB_THUMBPOSITION and TB_ENDTRACK, so one scroll handler can serve scroll bars and
// trackbars.
constexpr UINT SB_THUMBPOSITION = 4, SB_ENDSCROLL = 8;
// Up-down controls.
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102,
               UDM_SETPOS = WM_USER + 103, UDM_GETPOS = WM_USER + 104,
               UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112,
               UDM_SETPOS32 = WM_USER + 113, UDM_GETPOS32 = WM_USER + 114;
// Progress bars.
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_DELTAPOS = WM_USER + 3,
               PBM_SETSTEP = WM_USER + 4, PBM_STEPIT = WM_USER + 5, PBM_SETRANGE32 = WM_USER + 6,
               PBM_GETRANGE = WM_USER + 7, PBM_GETPOS = WM_USER + 8;
struct PBRANGE
{
    int iLow;
    int iHigh;
};

// List views (report mode).
constexpr UINT LVM_FIRST = 0x1000;
// The offsets are decimal on a hexadecimal base: LVM_INSERTITEMW is 0x1000 + 77 = 0x104D. List
// views, trees, headers and tabs start 0x100 apart, so their numbers do not overlap, unlike the
// WM_USER based ones.
constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1, LVM_SETIMAGELIST = LVM_FIRST + 3,
               LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_GETITEMA = LVM_FIRST + 5,
               LVM_SETITEMA = LVM_FIRST + 6, LVM_INSERTITEMA = LVM_FIRST + 7,
               LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
               LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_ENSUREVISIBLE = LVM_FIRST + 19,
               LVM_INSERTCOLUMNA = LVM_FIRST + 27, LVM_DELETECOLUMN = LVM_FIRST + 28,
               LVM_GETCOLUMNWIDTH = LVM_FIRST + 29, LVM_SETCOLUMNWIDTH = LVM_FIRST + 30,
               LVM_GETHEADER = LVM_FIRST + 31, LVM_SETITEMSTATE = LVM_FIRST + 43,
               LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_GETITEMTEXTA = LVM_FIRST + 45,
               LVM_SETITEMTEXTA = LVM_FIRST + 46, LVM_GETSELECTEDCOUNT = LVM_FIRST + 50,
               LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
               LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55, LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVIF_TEXT = 1, LVIF_IMAGE = 2, LVIF_PARAM = 4, LVIF_STATE = 8;
constexpr UINT LVIS_FOCUSED = 1, LVIS_SELECTED = 2;
constexpr UINT LVNI_ALL = 0, LVNI_SELECTED = 2;
// Each structure has its own mask constants and they are not interchangeable: LVCF_TEXT is 4 but
// LVIF_TEXT is 1, which in a column mask would mean LVCF_FMT. The compiler accepts the mix-up, as
// all are UINT.
constexpr UINT LVCF_FMT = 1, LVCF_WIDTH = 2, LVCF_TEXT = 4, LVCF_SUBITEM = 8;
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
struct LVITEMA
{
    // Says which of the other fields count. A field set without its LVIF_ bit is ignored, and on a
    // query a field without its bit is not to be relied on.
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    // Selects which bits of state apply. To select a row and leave its focus alone, both are
    // LVIS_SELECTED; to deselect it, state is 0 and stateMask is still LVIS_SELECTED.
    UINT stateMask;
    LPSTR pszText;
    // Needed when text is read: the size of the caller's pszText buffer, terminator included. It
    // is not used when text is set.
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
typedef LVITEMA LVITEM;
struct LVCOLUMNA
{
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
typedef LVCOLUMNA LVCOLUMN;

// Headers.
constexpr UINT HDM_FIRST = 0x1200;
constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_INSERTITEMA = HDM_FIRST + 1,
               HDM_GETITEMA = HDM_FIRST + 3, HDM_SETITEMA = HDM_FIRST + 4,
               HDM_GETITEMRECT = HDM_FIRST + 7, HDM_INSERTITEMW = HDM_FIRST + 10;
constexpr UINT HDI_WIDTH = 1, HDI_TEXT = 2, HDI_FORMAT = 4, HDI_LPARAM = 8;
// Alignment is a number in the low bits with flags above, so a centred text item is 0x4002. When
// changing the alignment, clear the old value first: or-ing HDF_CENTER onto HDF_RIGHT gives 3,
// which is neither.
constexpr int HDF_LEFT = 0, HDF_RIGHT = 1, HDF_CENTER = 2, HDF_STRING = 0x4000,
              HDF_OWNERDRAW = 0x8000;
struct HDITEMA
{
    UINT mask;
    int cxy;
    LPSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
};
typedef HDITEMA HDITEM;

// Tree views.
struct TREEITEM__;
typedef TREEITEM__* HTREEITEM;
// TVI_ROOT, TVI_FIRST and TVI_LAST are markers made from small negative numbers, not tree nodes.
// Compare a handle with them before following it as an item.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0xFFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0xFFFE)))
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_INSERTITEMA = TV_FIRST + 0, TVM_DELETEITEM = TV_FIRST + 1,
               TVM_EXPAND = TV_FIRST + 2, TVM_GETITEMRECT = TV_FIRST + 4,
               TVM_GETCOUNT = TV_FIRST + 5, TVM_GETINDENT = TV_FIRST + 6,
               TVM_SETINDENT = TV_FIRST + 7, TVM_GETNEXTITEM = TV_FIRST + 10,
               TVM_SELECTITEM = TV_FIRST + 11, TVM_GETITEMA = TV_FIRST + 12,
               TVM_SETITEMA = TV_FIRST + 13, TVM_HITTEST = TV_FIRST + 17,
               TVM_SETITEMHEIGHT = TV_FIRST + 27, TVM_GETITEMHEIGHT = TV_FIRST + 28,
               TVM_GETITEMSTATE = TV_FIRST + 39;
// TVGN_CARET stands for the selected item: TVM_GETNEXTITEM with it reads the selection and
// TVM_SELECTITEM with it changes it.
constexpr UINT TVGN_ROOT = 0, TVGN_NEXT = 1, TVGN_PREVIOUS = 2, TVGN_PARENT = 3, TVGN_CHILD = 4,
               TVGN_FIRSTVISIBLE = 5, TVGN_NEXTVISIBLE = 6, TVGN_CARET = 9;
// TVE_TOGGLE equals TVE_COLLAPSE | TVE_EXPAND, so compare the action as a number; a bit test for
// expand would also catch a toggle.
constexpr UINT TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3;
constexpr UINT TVIF_TEXT = 1, TVIF_PARAM = 4, TVIF_STATE = 8, TVIF_HANDLE = 0x10,
               TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 2, TVIS_EXPANDED = 0x20;
// TVHT_ONITEM joins several bits (0x40, 4 and 2), one for each part of an item. A hit sets one of
// them, so test flags & TVHT_ONITEM for nonzero, not for equality.
constexpr UINT TVHT_NOWHERE = 1, TVHT_ONITEM = 0x46;
struct TVITEMA
{
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
typedef TVITEMA TVITEM;
struct TVINSERTSTRUCTA
{
    HTREEITEM hParent;
    // A sibling to insert behind, or TVI_FIRST or TVI_LAST. For a top-level item hParent is
    // TVI_ROOT.
    HTREEITEM hInsertAfter;
    TVITEMA item;
};
typedef TVINSERTSTRUCTA TVINSERTSTRUCT;
struct TVHITTESTINFO
{
    // The caller fills pt in the tree's client coordinates; flags and hItem are the answer. A
    // position from GetCursorPos is in screen coordinates and has to go through ScreenToClient
    // first.
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
struct NMTREEVIEWA
{
    NMHDR hdr;
    UINT action;
    TVITEMA itemOld;
    TVITEMA itemNew;
    POINT ptDrag;
};
typedef NMTREEVIEWA NMTREEVIEW;

// Tab controls.
constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_INSERTITEMA = TCM_FIRST + 7,
               TCM_DELETEALLITEMS = TCM_FIRST + 9, TCM_GETITEMRECT = TCM_FIRST + 10,
               TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12,
               TCM_SETITEMSIZE = TCM_FIRST + 41;
// TCIF_PARAM is 8, whereas LVIF_PARAM and TVIF_PARAM are 4.
constexpr UINT TCIF_TEXT = 1, TCIF_PARAM = 8;
struct TCITEMA
{
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef TCITEMA TCITEM;

// Window queries and placement.
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;
// SetWindowLong replaces the whole word, so to change one style bit read the value, alter the bit
// and write it back.
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12;
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWNOACTIVATE = 4,
              SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// The SWP_NO flags switch parts of the call off; without them the zeros passed for position and
// size are applied. To change only the stacking order without activating, pass 1 + 2 + 0x10 =
// 0x13.
constexpr UINT SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOREDRAW = 8,
               SWP_NOACTIVATE = 0x10, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
// The same value as null, so a null insert_after raises the window to the top unless SWP_NOZORDER
// is given.
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
constexpr UINT RDW_INVALIDATE = 1, RDW_INTERNALPAINT = 2, RDW_ERASE = 4, RDW_VALIDATE = 8,
               RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20, RDW_NOCHILDREN = 0x40,
               RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100, RDW_ERASENOW = 0x200,
               RDW_FRAME = 0x400, RDW_NOFRAME = 0x800;
constexpr UINT PRF_CHECKVISIBLE = 1, PRF_NONCLIENT = 2, PRF_CLIENT = 4, PRF_ERASEBKGND = 8,
               PRF_CHILDREN = 0x10, PRF_OWNED = 0x20;
constexpr int HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2;
constexpr UINT MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8;
// Win32 uses the low four bits of the WM_SYSCOMMAND wParam itself, so mask before comparing:
// 0xF012 & 0xFFF0 is SC_MOVE.
constexpr UINT SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060;
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXICON = 11, SM_CYICON = 12, SM_CXSMICON = 49,
              SM_CYSMICON = 50;
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1, ICON_SMALL2 = 2;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// In Win32 cbSize must be filled in, and a leave request lasts for one WM_MOUSELEAVE; the window
// has to ask again when the mouse comes back.
struct TRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
constexpr DWORD TME_LEAVE = 2;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFFu;

struct PAINTSTRUCT
{
    // Usable only between BeginPaint and EndPaint; keep the structure unchanged until it is handed
    // to EndPaint.
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};


// Cursors by their resource numbers.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_HAND MAKEINTRESOURCE(32649)

// The window calls below may be made from any thread: a window belongs to the UI thread, and
// another thread's call is made there while the caller waits, as for a sent message.

// Creates a window of one of the layer's classes (WC_* above, or WC_DIALOG for a plain
// window). A WS_CHILD window is a child of parent; any other window is top-level, owned by
// parent when given. Returns null for an unknown class.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR text, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
// From another thread the answer can be out of date as soon as it arrives, since the UI thread may
// destroy the window in between.
BOOL IsWindow(HWND hwnd);
int GetClassNameA(HWND hwnd, LPSTR buffer, int max_count);

// Sending from a thread that does not own the window queues the message to the owner and
// blocks until the owner answers it inside whatever loop it runs; 0 for a window that is
// gone or goes before it answers.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Queues the message to the window's owner; any thread. FALSE for no window.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// These are plain macros and rename every later use of the word, class members included. A class
// with a SendMessage method must see this header both where it is declared and where it is called,
// or the names differ.
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define DefWindowProc DefWindowProcA

HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND new_parent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
LONG_PTR GetWindowLongA(HWND hwnd, int index);
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value);
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA

// As in Win32, returns whether the window was visible before, so FALSE is not a failure.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Gives screen coordinates, while MoveWindow takes a child's position relative to its parent's
// client area. Convert in between, for example with MapWindowPoints from null to the parent,
// treating the rectangle as two points.
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// The left and top are 0, so right and bottom are the width and height.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Converts points between two windows' client coordinates (null = the screen).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags);
HWND WindowFromPoint(POINT point);

BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int max_count);
// The length leaves out the terminator, while max_count of GetWindowText includes it, so a buffer
// for the whole text needs one more.
int GetWindowTextLengthA(HWND hwnd);
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* event);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
#define LoadCursor LoadCursorA
HCURSOR SetCursor(HCURSOR cursor);
// An icon of the module's icon resources (Resource.h), by number. Loaded icons are shared and
// live as long as the process: DestroyIcon leaves them alone (it frees ExtractIcon's). Null
// when the module has no such icon or its picture cannot be read.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
#define LoadIcon LoadIconA
BOOL DestroyIcon(HICON icon);
// Draws the icon at its big size (SM_CXICON x SM_CYICON), blended over what is there.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL GetCursorPos(LPPOINT point);
BOOL SetForegroundWindow(HWND hwnd);


// The pending-repaint area, in client coordinates (null rectangle = the whole client area).
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
// Takes the area off the pending repaint. A WM_PAINT handler that never calls BeginPaint has to do
// this, or the window goes on asking to be painted.
BOOL ValidateRect(HWND hwnd, LPCRECT rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
// Ask before BeginPaint, which empties the pending area.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, LPCRECT rect, HRGN region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// The window's shape, in window coordinates; the window owns the region from then on.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the shape into a region the caller has already created; it does not hand out the window's
// own region.
int GetWindowRgn(HWND hwnd, HRGN region);

int GetSystemMetrics(int index);

BOOL EndDialog(HWND dialog, INT_PTR result);
// Converts a rectangle in dialog units to pixels by the dialog's template font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// In Win32 the low word is the average character width and the high word the height; x units are
// quarters and y units eighths. With 8 by 16, a 50 by 14 box is 100 by 28 pixels. A dialog with
// its own font needs MapDialogRect.
LONG GetDialogBaseUnits();

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBox MessageBoxA
// Buttons and icon are numbers in separate hex digits: 0x34 is MB_YESNO with MB_ICONWARNING. Mask
// before comparing, since 0x30 contains the bits of both MB_ICONERROR and MB_ICONQUESTION.
constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
               MB_TYPEMASK = 0xF, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
               MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
