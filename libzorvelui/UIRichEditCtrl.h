// A rich text box that paints itself right after its dialog's composed picture, takes
// pictures, streams its content as RTF, and accepts pastes but refuses drops.
#pragma once

#include <string>

#include "libzorvelui/UIControlBase.h"
#include "platform/ui/RichEdit.h"

class CUIRichEditCtrl : public CRichEditCtrl, public CUIControlBase, public IRichEditOleCallback
{
public:
    CUIRichEditCtrl();
    ~CUIRichEditCtrl() override;

    // At the end, without an undo record.
    void AppendText(const char* text);
    std::string GetRTF();
    void SetRTF(const std::string& rtf);
    void AppendRTF(const std::string& rtf);
    // A copy of the bitmap at the caret.
    void InsertBitmap(CBitmap* bitmap);

    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override;
    void GetReservedScreenRgn(CRgn* rgn) override;

    // Public operations, bound to no message.
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnKillFocus(CWnd* next);
    void OnPaint();
    int OnSelChanged(NMHDR* header, LRESULT* result);
    void OnDropFiles(void* drop);
    void OnMouseMove(UINT flags, CPoint point);
    void OnNcPaint();
    BOOL OnEraseBkgnd(CDC* dc);

    // The object callback: the control itself, not counted.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetNewStorage(IStorage** storage) override;
    HRESULT GetInPlaceContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, OLEINPLACEFRAMEINFO* info) override;
    HRESULT ShowContainerUI(BOOL show) override;
    HRESULT QueryInsertObject(CLSID* clsid, IStorage* storage, LONG position) override;
    HRESULT DeleteObject(IOleObject* object) override;
    HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD operation, BOOL really, HGLOBAL picture) override;
    HRESULT ContextSensitiveHelp(BOOL enter) override;
    HRESULT GetClipboardData(CHARRANGE* range, DWORD operation, IDataObject** data) override;
    HRESULT GetDragDropEffect(BOOL drag, DWORD key_state, DWORD* effect) override;
    HRESULT GetContextMenu(WORD selection_type, IOleObject* object, CHARRANGE* range, HMENU* menu) override;

protected:
    void PreSubclassWindow() override;

    DECLARE_MESSAGE_MAP()

private:
    void move_caret_to_end();
    void stream_in(DWORD format, const std::string& rtf);
};
