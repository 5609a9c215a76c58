// Dialogs built from the templates of Resource.h: modal and modeless, OnInitDialog, OnOK and
// OnCancel, EndDialog with any code, and the data exchange that binds member controls to the
// template's controls by id.
#pragma once

#include "platform/ui/Resource.h"
#include "platform/ui/Wnd.h"

class CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
    CWnd* m_pDlgWnd;  // not owned: the dialog exchanging its data
    BOOL m_bSaveAndValidate;
};

// Binds the member to the dialog's control of that id (once).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Check(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd
{
public:
    using CWnd::Create;
    CDialog();
    explicit CDialog(UINT template_id, CWnd* parent = nullptr);
    explicit CDialog(LPCSTR template_name, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modeless creation from the executable's template, or from a template given directly.
    virtual BOOL Create(UINT template_id, CWnd* parent = nullptr);
    virtual BOOL CreateIndirect(const SDialogTemplate* dialog_template, CWnd* parent = nullptr);
    BOOL CreateIndirect(LPCVOID dialog_template, CWnd* parent = nullptr)
    {
        return CreateIndirect(static_cast<const SDialogTemplate*>(dialog_template), parent);
    }
    // Sets the template of the next modal run.
    BOOL InitModalIndirect(const SDialogTemplate* dialog_template, CWnd* parent = nullptr);
    BOOL InitModalIndirect(LPCVOID dialog_template, CWnd* parent = nullptr)
    {
        return InitModalIndirect(static_cast<const SDialogTemplate*>(dialog_template), parent);
    }
    // Runs the dialog modally; its EndDialog code, or -1 when it could not be created or
    // WM_QUIT ended the loop.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void OnClose();
    LRESULT HandleInitDialog(WPARAM wparam, LPARAM lparam);
    LRESULT OnGetDefId(WPARAM wparam, LPARAM lparam);

    UINT m_nIDHelp = 0;
    LPCSTR m_lpszTemplateName = nullptr;
    const SDialogTemplate* m_lpDialogTemplate = nullptr;  // not owned: template data compiled into the module
    CWnd* m_pParentWnd = nullptr;  // not owned: the parent outlives the dialog

    DECLARE_MESSAGE_MAP()
};

class CDialogEx : public CDialog
{
public:
    using CDialog::CDialog;
    void SetBackgroundColor(COLORREF colour, BOOL repaint = TRUE);

    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_background = CLR_NONE;
};



// Creates the dialog window of a template (modeless); the object, when given, is attached
// before the controls exist and receives WM_INITDIALOG.
HWND CreateDialogIndirectParamA(HINSTANCE instance, const SDialogTemplate* dialog_template, HWND parent,
                                CWnd* object, LPARAM init_param);
// The template's font base units (average character width, character height).
SIZE Ui_dialog_base_units(const SDialogTemplate* dialog_template);
