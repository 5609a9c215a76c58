/*
 * Wraps the platform's rich edit control so that it paints itself while its dialog composes the
 * other controls. Text goes in and out as RTF through two stream callbacks whose cookie is a
 * std::string. Appending first moves the caret to the end, so it replaces nothing there.
 * PreSubclassWindow registers the control as its own object callback, whose answers decide on
 * pastes, drops and embedded objects. Draw adds nothing to the composition, and
 * GetReservedScreenRgn reports the screen area the control covers.
 */
#include "libzorvelui/UIRichEditCtrl.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CUIRichEditCtrl, CRichEditCtrl)
END_MESSAGE_MAP()

namespace
{
// The text still to be streamed in; each request takes bytes from its front.
DWORD read_from_string(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* done)
{
    auto* rest = reinterpret_cast<std::string*>(cookie);
    // With 10 bytes left and requests for 4, the calls hand over 4, 4, 2 and then 0 bytes; the 0
    // ends the stream. A negative count is taken as 0.
    const size_t n = std::min(rest->size(), static_cast<size_t>(std::max<LONG>(count, 0)));
    memcpy(buffer, rest->data(), n);
    rest->erase(0, n);
    *done = static_cast<LONG>(n);
    // Zero means no error; another value would abort the streaming.
    return 0;
}

// Appends exactly the bytes of each chunk.
DWORD append_to_string(DWORD_PTR cookie, BYTE* buffer, LONG count, LONG* done)
{
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max<LONG>(count, 0)));
    *done = count;
    return 0;
}
}

CUIRichEditCtrl::CUIRichEditCtrl() = default;
CUIRichEditCtrl::~CUIRichEditCtrl() = default;

void CUIRichEditCtrl::PreSubclassWindow()
{
    CRichEditCtrl::PreSubclassWindow();
    if (m_image)
        TestWindowSize(m_image, true);
    DeleteMemDC();
    CreateMemDC();
    CRect format;
    GetRect(format);
    // Leaves one more pixel free on each side between the text and the window's edge.
    format.DeflateRect(1, 1);
    SetRect(format);
    // The platform keeps this pointer, and AddRef and Release count nothing, so the object has to
    // outlive the window's use of it.
    SetOLECallback(this);
    // Added to the mask already set, so notifications asked for earlier stay on.
    SetEventMask(GetEventMask() | ENM_LINK);
    SendMessageA(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
}

void CUIRichEditCtrl::move_caret_to_end()
{
    const long end = GetTextLength();
    // An empty selection: what follows is inserted, not put in place of text. The user's own
    // selection is lost.
    SetSel(end, end);
}

void CUIRichEditCtrl::AppendText(const char* text)
{
    move_caret_to_end();
    ReplaceSel(text, FALSE);
}

std::string CUIRichEditCtrl::GetRTF()
{
    std::string rtf;
    // StreamOut returns after the last callback, so the local string is complete by then and its
    // address need not live longer.
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&rtf), 0, &append_to_string};
    StreamOut(SF_RTF, stream);
    return rtf;
}

void CUIRichEditCtrl::stream_in(DWORD format, const std::string& rtf)
{
    // A working copy, because read_from_string erases what it has delivered. It lives until
    // StreamIn has returned.
    std::string rest = rtf;
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&rest), 0, &read_from_string};
    StreamIn(static_cast<int>(format), stream);
}

void CUIRichEditCtrl::SetRTF(const std::string& rtf) { stream_in(SF_RTF, rtf); }

void CUIRichEditCtrl::AppendRTF(const std::string& rtf)
{
    move_caret_to_end();
    // SFF_SELECTION limits the stream to the empty selection at the end; without it the whole
    // document would be replaced, as SetRTF does.
    stream_in(SF_RTF | SFF_SELECTION, rtf);
}

void CUIRichEditCtrl::InsertBitmap(CBitmap* bitmap)
{
    if (!bitmap || !bitmap->m_hObject)
        return;
    BITMAP info{};
    bitmap->GetBitmap(&info);
    // Two memory contexts are needed because a bitmap can be selected into one context at a time.
    // The caller's bitmap must not be selected elsewhere during the call. The copy takes its pixel
    // format from m_mem_dc, so the window has to be set up first.
    CDC source, copy;
    source.CreateCompatibleDC(&m_mem_dc);
    copy.CreateCompatibleDC(&m_mem_dc);
    CBitmap duplicate;
    duplicate.CreateCompatibleBitmap(&m_mem_dc, info.bmWidth, info.bmHeight);
    CBitmap* old_source = source.SelectObject(bitmap);
    CBitmap* old_copy = copy.SelectObject(&duplicate);
    copy.BitBlt(0, 0, info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
    // Both bitmaps are released from their contexts before the duplicate is handed on and the
    // contexts go.
    source.SelectObject(old_source);
    copy.SelectObject(old_copy);
    CRichEditCtrl::InsertBitmap(duplicate);
}

// False without touching the device context, where the controls that draw themselves into the
// composition return true.
bool CUIRichEditCtrl::Draw(CDC*, int, int, CRect*, std::list<CWnd*>*) { return false; }

void CUIRichEditCtrl::GetReservedScreenRgn(CRgn* rgn)
{
    if (!rgn || !window())
        return;
    CRect r;
    GetWindowRect(r);
    CRgn own;
    own.CreateRectRgnIndirect(r);
    // Added to what the caller has collected so far, in screen coordinates; the region must
    // already exist, as CombineRgn creates none.
    rgn->CombineRgn(rgn, &own, RGN_OR);
}

void CUIRichEditCtrl::OnChar(UINT, UINT, UINT)
{
    // Default passes on the message being handled with its original parameters, so the arguments
    // are not needed. The request follows it, once the control has taken the change.
    Default();
    MakeInvalid(nullptr);
}

void CUIRichEditCtrl::OnLButtonDown(UINT, CPoint)
{
    Default();
    MakeInvalid(nullptr);
}

void CUIRichEditCtrl::OnLButtonUp(UINT, CPoint)
{
    Default();
    MakeInvalid(nullptr);
}

void CUIRichEditCtrl::OnKillFocus(CWnd*)
{
    Default();
    MakeInvalid(nullptr);
}

void CUIRichEditCtrl::OnPaint() { Default(); }

int CUIRichEditCtrl::OnSelChanged(NMHDR*, LRESULT*) { return 1; }

void CUIRichEditCtrl::OnDropFiles(void*) { Default(); }

void CUIRichEditCtrl::OnMouseMove(UINT, CPoint) {}

void CUIRichEditCtrl::OnNcPaint() {}

BOOL CUIRichEditCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

HRESULT CUIRichEditCtrl::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRichEditOleCallback)
    {
        *object = static_cast<IRichEditOleCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Constant results: releasing the callback never destroys the control, which belongs to its C++
// owner.
ULONG CUIRichEditCtrl::AddRef() { return 0; }
ULONG CUIRichEditCtrl::Release() { return 0; }

// The control keeps pictures as images of its document: no object needs a storage.
HRESULT CUIRichEditCtrl::GetNewStorage(IStorage** storage)
{
    if (storage)
        *storage = nullptr;
    return E_NOTIMPL;
}

HRESULT CUIRichEditCtrl::GetInPlaceContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, OLEINPLACEFRAMEINFO*) { return E_NOTIMPL; }
HRESULT CUIRichEditCtrl::ShowContainerUI(BOOL) { return S_OK; }
HRESULT CUIRichEditCtrl::QueryInsertObject(CLSID*, IStorage*, LONG) { return S_OK; }
HRESULT CUIRichEditCtrl::DeleteObject(IOleObject*) { return S_OK; }

// Pasting works; a drop that is really being made is refused.
HRESULT CUIRichEditCtrl::QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD operation, BOOL really, HGLOBAL)
{
    // The query made while something is still being dragged over the control has really false and
    // gets S_OK; just the final drop is turned down.
    return operation == RECO_DROP && really ? E_NOTIMPL : S_OK;
}

HRESULT CUIRichEditCtrl::ContextSensitiveHelp(BOOL) { return S_OK; }
// E_NOTIMPL leaves the control to make its own clipboard data.
HRESULT CUIRichEditCtrl::GetClipboardData(CHARRANGE*, DWORD, IDataObject**) { return E_NOTIMPL; }
HRESULT CUIRichEditCtrl::GetDragDropEffect(BOOL, DWORD, DWORD*) { return S_OK; }

HRESULT CUIRichEditCtrl::GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU* menu)
{
    if (menu)
        *menu = nullptr;
    // Success with a null menu means that no context menu appears.
    return S_OK;
}
