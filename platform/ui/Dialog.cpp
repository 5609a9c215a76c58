// Dialog windows from templates, the modal loop and the data exchange.
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QScreen>

#include <cstring>

#include "platform/ui/Dialog.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowCore.h"

namespace
{
// Picks the font a dialog is measured and drawn with. A template without a point size gets the
// shared stock font, otherwise a new font is created. The owned flag tells the caller which it
// got, because only a created font may be passed to DeleteObject.
HFONT template_font(const SDialogTemplate* t, bool* owned)
{
    *owned = false;
    if (!t->point_size)
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTA lf{};
    // Converts points to pixels, with 36 (half of 72) added to round to the nearest. 8 points at
    // 96 dpi give (768 + 36) / 72 = 11. The negative sign asks for character height rather than
    // cell height.
    lf.lfHeight = -((t->point_size * GetDeviceCaps(nullptr, LOGPIXELSY) + 36) / 72);
    lf.lfWeight = FW_NORMAL;
    // Copying at most LF_FACESIZE - 1 characters into the zeroed structure keeps a terminator
    // after a long name.
    std::strncpy(lf.lfFaceName, t->font_face ? t->font_face : "MS Shell Dlg", LF_FACESIZE - 1);
    *owned = true;
    return CreateFontIndirectA(&lf);
}

// Averages the width of the 52 letters in two integer steps that round to the nearest pixel: a
// string 312 pixels wide gives 312 / 26 = 12, then (12 + 1) / 2 = 6.
SIZE base_units(HFONT font)
{
    QFontMetrics metrics(Ui_qfont(font));
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return SIZE{(width / 26 + 1) / 2, metrics.height()};
}

// Horizontal dialog units are quarters of the base width and vertical ones eighths of the base
// height. The added 2 and 4 round: with a 6 by 13 base, 50 units across give 302 / 4 = 75 pixels
// and 14 units down give 186 / 8 = 23.
int du_x(int x, const SIZE& base) { return (x * base.cx + 2) / 4; }
int du_y(int y, const SIZE& base) { return (y * base.cy + 4) / 8; }

const SDialogTemplate* find_template(UINT id)
{
    HRSRC r = FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), RT_DIALOG);
    return static_cast<const SDialogTemplate*>(LockResource(LoadResource(nullptr, r)));
}
}  // namespace

// Measures with a temporary font and needs no dialog window; only a font created for the purpose
// is deleted.
SIZE Ui_dialog_base_units(const SDialogTemplate* t)
{
    Ui_startup();
    bool owned = false;
    HFONT font = template_font(t, &owned);
    SIZE base = base_units(font);
    if (owned)
        DeleteObject(font);
    return base;
}

// Builds the dialog in a fixed order: measure the font, place the window, create it hidden, attach
// the object, create the controls, send WM_INITDIALOG, then focus and show. A null result means no
// template, a failed creation, or a window destroyed while it was being initialised.
HWND CreateDialogIndirectParamA(HINSTANCE, const SDialogTemplate* t, HWND parent, CWnd* object, LPARAM init_param)
{
    if (!t)
        return nullptr;
    Ui_startup();
    bool owned = false;
    HFONT font = template_font(t, &owned);
    SIZE base = base_units(font);
    int width = du_x(t->cx, base), height = du_y(t->cy, base);
    int x = du_x(t->x, base), y = du_y(t->y, base);
    // A child dialog keeps its position relative to the parent; only a top-level one is placed in
    // screen coordinates below.
    bool child = (t->style & WS_CHILD) != 0;
    if (!child)
    {
        QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 800, 600);
        if (IsWindow(parent))
        {
            RECT r;
            GetWindowRect(parent, &r);
            area = Ui_qrect(r);
        }
        // A template position of 0,0 counts as unspecified and is centred too. In an area 1920
        // wide starting at 0, a dialog 300 wide lands at x = 810.
        if ((t->style & DS_CENTER) || (t->x == 0 && t->y == 0))
        {
            x = area.left() + (area.width() - width) / 2;
            y = area.top() + (area.height() - height) / 2;
        }
        else
        {
            // An explicit position is an offset from the parent's window, or from the usable
            // screen area when there is no parent.
            x += area.left();
            y += area.top();
        }
    }
    // WS_VISIBLE is held back so that the window does not appear before its controls are created
    // and initialised; the template's own style decides at the end whether to show it.
    HWND h = CreateWindowExA(t->ex_style, WC_DIALOG, t->caption, t->style & ~WS_VISIBLE, x, y, width, height, parent, nullptr, nullptr, nullptr);
    if (!h)
    {
        if (owned)
            DeleteObject(font);
        return nullptr;
    }
    // This state marks the window as a dialog: EndDialog and MapDialogRect refuse a window without
    // it. It also takes over a created font, which must live as long as the controls use it, while
    // a stock font is recorded as null so that it is not deleted.
    h->dialog = std::make_unique<SDialogState>();
    h->dialog->base_x = static_cast<int>(base.cx);
    h->dialog->base_y = static_cast<int>(base.cy);
    h->dialog->font = owned ? font : nullptr;
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (object)
        object->Attach(h);
    HWND first_tab = nullptr;
    for (size_t i = 0; i < t->item_count; ++i)
    {
        const SDialogItemTemplate& item = t->items[i];
        int cy = du_y(item.cy, base);
        // Control positions are converted with the same base units as the dialog, so the layout
        // scales with the font. The menu argument carries the id of a child window, which
        // GetDlgItem later looks for.
        HWND c = CreateWindowExA(item.ex_style, item.class_name, item.text, item.style | WS_CHILD, du_x(item.x, base),
                                 du_y(item.y, base), du_x(item.cx, base), cy, h,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), nullptr, nullptr);
        // A control that cannot be created is skipped and the rest of the dialog is still built.
        if (!c)
            continue;
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (c->class_name == WC_COMBOBOX)  // the template's height includes the drop-down list
            c->widget->resize(c->widget->width(), std::min(cy, c->widget->sizeHint().height()));
        // Template order decides the initial focus: the first control created with WS_TABSTOP
        // wins.
        if (!first_tab && (item.style & WS_TABSTOP))
            first_tab = c;
    }
    // A nonzero answer asks for the focus to go to the first tab stop; zero leaves it where the
    // handler put it. The handler may also destroy the dialog or that control, hence the IsWindow
    // tests before either is used.
    LRESULT focus = SendMessageA(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab), init_param);
    if (!IsWindow(h))
        return nullptr;
    if (focus && first_tab && IsWindow(first_tab))
        SetFocus(first_tab);
    if (t->style & WS_VISIBLE)
        ShowWindow(h, SW_SHOW);
    return h;
}

// Records the result without destroying the window. In a modal run, leaving the loop lets DoModal
// read the result and destroy the dialog. Without a loop the window is only hidden, which also
// covers a call made during WM_INITDIALOG, before DoModal has set its loop: DoModal then finds the
// ended flag set.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    if (!IsWindow(dialog) || !dialog->dialog)
        return FALSE;
    dialog->dialog->ended = true;
    dialog->dialog->result = result;
    if (dialog->dialog->loop)
        dialog->dialog->loop->exit(0);
    else
        ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Converts the rectangle in place from dialog units to pixels, using the base units saved when
// this dialog was created.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    if (!IsWindow(dialog) || !dialog->dialog || !rect)
        return FALSE;
    SIZE base{dialog->dialog->base_x, dialog->dialog->base_y};
    rect->left = du_x(static_cast<int>(rect->left), base);
    rect->right = du_x(static_cast<int>(rect->right), base);
    rect->top = du_y(static_cast<int>(rect->top), base);
    rect->bottom = du_y(static_cast<int>(rect->bottom), base);
    return TRUE;
}

// Describes the default GUI font, not the font of a particular dialog: width in the low word,
// height in the high word.
LONG GetDialogBaseUnits()
{
    Ui_startup();
    SIZE base = base_units(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    return static_cast<LONG>(MAKELONG(base.cx, base.cy));
}

// Data exchange.
void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // The handle test makes repeated exchanges harmless: once the member has a window, later calls
    // in either direction do nothing.
    if (!control.m_hWnd && dx && dx->m_pDlgWnd)
        control.SubclassWindow(GetDlgItem(dx->m_pDlgWnd->m_hWnd, id));
}

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    HWND item = GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
    {
        // When saving, the value is left unchanged if there is no window object for the control.
        CWnd* wnd = CWnd::FromHandle(item);
        if (wnd)
            wnd->GetWindowTextA(value);
    }
    else
        SetWindowTextA(item, value.c_str());
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    HWND item = GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(SendMessageA(item, BM_GETCHECK, 0, 0));
    else
        SendMessageA(item, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// CDialog.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
// The id travels inside the name pointer, and DoModal unpacks it again after checking
// IS_INTRESOURCE.
CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_nIDHelp(template_id), m_lpszTemplateName(MAKEINTRESOURCEA(template_id)), m_pParentWnd(parent) {}
CDialog::CDialog(LPCSTR template_name, CWnd* parent) : m_lpszTemplateName(template_name), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

BOOL CDialog::Create(UINT template_id, CWnd* parent)
{
    m_lpszTemplateName = MAKEINTRESOURCEA(template_id);
    return CreateIndirect(find_template(template_id), parent);
}

BOOL CDialog::CreateIndirect(const SDialogTemplate* dialog_template, CWnd* parent)
{
    // An object holds one window at a time, so a second creation is refused while the first
    // exists.
    if (m_hWnd || !dialog_template)
        return FALSE;
    if (parent)
        m_pParentWnd = parent;
    return CreateDialogIndirectParamA(nullptr, dialog_template, parent ? parent->m_hWnd : nullptr, this, 0) != nullptr;
}

// Keeps only the pointer, so the template must stay valid until DoModal has used it. DoModal does
// not clear it, and it takes precedence over the id given to the constructor.
BOOL CDialog::InitModalIndirect(const SDialogTemplate* dialog_template, CWnd* parent)
{
    m_lpDialogTemplate = dialog_template;
    if (parent)
        m_pParentWnd = parent;
    return dialog_template != nullptr;
}

// Creates the dialog, runs a nested event loop until EndDialog, destruction or quit, then destroys
// the window. The call returns only after that, so the caller can read the members the dialog has
// filled.
INT_PTR CDialog::DoModal()
{
    const SDialogTemplate* t = m_lpDialogTemplate;
    if (!t && m_lpszTemplateName && IS_INTRESOURCE(m_lpszTemplateName))
        t = find_template(static_cast<UINT>(reinterpret_cast<uintptr_t>(m_lpszTemplateName)));
    if (!t || m_hWnd)
        return -1;
    // A modal dialog is always a top-level window, whatever its template says.
    SDialogTemplate modal = *t;
    // The style is changed in a local copy, since the template itself is constant data. Clearing
    // WS_CHILD also makes the creation code place the dialog on the screen.
    modal.style = (modal.style & ~WS_CHILD) | WS_POPUP;
    CWnd* main = AfxGetMainWnd();
    // The main window stands in for a missing parent, except when this dialog is itself the main
    // window and cannot own itself.
    HWND owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent()->m_hWnd : (main && main != this ? main->m_hWnd : nullptr);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    HWND h = CreateDialogIndirectParamA(nullptr, &modal, owner, this, 0);
    if (!h)
    {
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return -1;
    }
    SDialogState& state = *h->dialog;
    h->widget->setWindowModality(Qt::ApplicationModal);
    if (!state.ended)
        ::ShowWindow(h, SW_SHOW);
    QEventLoop loop;
    // Publishes the local loop so that EndDialog can stop it.
    state.loop = &loop;
    {
        // The while loop starts exec() again if it returned while the dialog is still open and no
        // quit was seen.
        CLoopFrame frame([&](int) { loop.exit(0); });
        if (frame.Should_run())
            while (!state.ended && IsWindow(h) && !frame.Quit_seen())
                loop.exec();
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    // Stays -1 if quit ended the loop or the window is already gone; the state is read only while
    // the window exists.
    INT_PTR result = -1;
    if (IsWindow(h))
    {
        state.loop = nullptr;
        if (state.ended)
            result = state.result;
        ::DestroyWindow(h);
    }
    return result;
}

void CDialog::EndDialog(int result)
{
    m_nFlags &= ~WF_CONTINUEMODAL;
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog()
{
    // Copies the members into the controls. An override that returns FALSE keeps the focus it has
    // set itself.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The controls must be read before the dialog ends, because DoModal destroys them afterwards.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

// Ends without UpdateData, so edits still in the controls are not copied to the members.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
void CDialog::OnClose() { Default(); }
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }
LRESULT CDialog::OnGetDefId(WPARAM, LPARAM) { return Default(); }

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

void CDialogEx::SetBackgroundColor(COLORREF colour, BOOL repaint)
{
    m_background = colour;
    if (!IsWindow(m_hWnd))
        return;
    QPalette palette = m_hWnd->widget->palette();
    palette.setColor(QPalette::Window, Ui_qcolor(colour));
    m_hWnd->widget->setPalette(palette);
    // Qt does not otherwise paint the palette's window colour behind a child widget.
    m_hWnd->widget->setAutoFillBackground(true);
    if (repaint)
        Invalidate();
}
