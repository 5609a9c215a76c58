// The rich edit control over Qt's rich text editor: text with character formats and pictures,
// streamed in and out as RTF (platform/ui/RichTextCore.h names the subset) or plain text, an
// object callback that decides what a paste or a drop may insert, and link notifications.
// Pictures are images of the document; the control holds no OLE objects.
#pragma once

#include "platform/base/ComTypes.h"
#include "platform/ui/Controls.h"

#define RICHEDIT_CLASSA "RichEdit20A"
#define RICHEDIT_CLASS RICHEDIT_CLASSA

constexpr UINT EM_EXGETSEL = WM_USER + 52, EM_EXSETSEL = WM_USER + 55, EM_GETEVENTMASK = WM_USER + 59,
               EM_GETOLEINTERFACE = WM_USER + 60, EM_SETEVENTMASK = WM_USER + 69, EM_SETOLECALLBACK = WM_USER + 70,
               EM_STREAMIN = WM_USER + 73, EM_STREAMOUT = WM_USER + 74, EM_GETTEXTRANGE = WM_USER + 75;
// The layer's own: inserts a copy of the bitmap (lparam, HBITMAP) at the caret as a picture.
constexpr UINT EM_INSERTBITMAP = WM_USER + 0x300;
constexpr DWORD SF_TEXT = 0x1, SF_RTF = 0x2, SFF_SELECTION = 0x8000;
constexpr DWORD ENM_NONE = 0, ENM_CHANGE = 0x1, ENM_SELCHANGE = 0x80000, ENM_LINK = 0x04000000;
constexpr UINT EN_LINK = 0x070B;
constexpr DWORD RECO_PASTE = 0, RECO_DROP = 1, RECO_COPY = 2, RECO_CUT = 3, RECO_DRAG = 4;
constexpr WORD SEL_EMPTY = 0, SEL_TEXT = 1, SEL_OBJECT = 2;

struct CHARRANGE
{
    LONG cpMin;
    LONG cpMax;
};
// Reads from (EM_STREAMIN) or takes (EM_STREAMOUT) up to count bytes; nonzero stops the stream.
typedef DWORD (*EDITSTREAMCALLBACK)(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* done);
struct EDITSTREAM
{
    DWORD_PTR dwCookie;
    DWORD dwError;
    EDITSTREAMCALLBACK pfnCallback;
};
struct ENLINK
{
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
};
struct TEXTRANGEA
{
    CHARRANGE chrg;
    LPSTR lpstrText;
};

// Opaque objects of the callback's signatures; the layer passes null for each.
struct IStorage;
struct IOleObject;
struct IDataObject;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;
struct OLEINPLACEFRAMEINFO;
typedef GUID CLSID;
typedef WORD CLIPFORMAT;
typedef void* HGLOBAL;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

inline constexpr IID IID_IRichEditOleCallback = {0x00020D03, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// What the control asks its owner (EM_SETOLECALLBACK); the layer calls QueryAcceptData for
// pastes and drops and GetContextMenu for the context menu.
struct IRichEditOleCallback : public IUnknown
{
    virtual HRESULT GetNewStorage(IStorage** storage) = 0;
    virtual HRESULT GetInPlaceContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, OLEINPLACEFRAMEINFO* info) = 0;
    virtual HRESULT ShowContainerUI(BOOL show) = 0;
    virtual HRESULT QueryInsertObject(CLSID* clsid, IStorage* storage, LONG position) = 0;
    virtual HRESULT DeleteObject(IOleObject* object) = 0;
    virtual HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD operation, BOOL really, HGLOBAL picture) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
    virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD operation, IDataObject** data) = 0;
    virtual HRESULT GetDragDropEffect(BOOL drag, DWORD key_state, DWORD* effect) = 0;
    virtual HRESULT GetContextMenu(WORD selection_type, IOleObject* object, CHARRANGE* range, HMENU* menu) = 0;
};

class CRichEditCtrl : public CWnd
{
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(RICHEDIT_CLASSA, "", style, rect, parent, id); }
    void SetSel(long start, long end)
    {
        CHARRANGE range{start, end};
        SendMessageA(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    void GetSel(long& start, long& end) const
    {
        CHARRANGE range{};
        SendMessageA(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        start = range.cpMin;
        end = range.cpMax;
    }
    void ReplaceSel(LPCSTR text, BOOL can_undo = FALSE) { SendMessageA(EM_REPLACESEL, can_undo, reinterpret_cast<LPARAM>(text)); }
    long GetTextLength() const { return static_cast<long>(SendMessageA(WM_GETTEXTLENGTH)); }
    long StreamIn(int format, EDITSTREAM& stream) { return static_cast<long>(SendMessageA(EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream))); }
    long StreamOut(int format, EDITSTREAM& stream) { return static_cast<long>(SendMessageA(EM_STREAMOUT, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream))); }
    BOOL SetOLECallback(IRichEditOleCallback* callback) { return static_cast<BOOL>(SendMessageA(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback))); }
    DWORD GetEventMask() const { return static_cast<DWORD>(SendMessageA(EM_GETEVENTMASK)); }
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessageA(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask))); }
    void GetRect(LPRECT rect) const { SendMessageA(EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
    void SetRect(LPCRECT rect) { SendMessageA(EM_SETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
    BOOL SetReadOnly(BOOL read_only = TRUE) { return static_cast<BOOL>(SendMessageA(EM_SETREADONLY, read_only)); }
    BOOL InsertBitmap(HBITMAP bitmap) { return static_cast<BOOL>(SendMessageA(EM_INSERTBITMAP, 0, reinterpret_cast<LPARAM>(bitmap))); }
};
