// A small dialog of plain controls over the window layer. With a file name, it saves a
// screenshot of the whole screen (the real X server's pixels under xcb) and exits.
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/WinApp.h"

namespace
{
// Shows a dialog laid out by this table, fills its controls in OnInitDialog and runs it modally.
// The ids tie the rows to DoDataExchange, which attaches the members, and to the calls that
// address a control by number. With an argument, main arms a timer before DoModal; it fires inside
// the modal loop, saves the screen and ends the dialog with a result that becomes the exit code.
const SDialogItemTemplate items[] = {
    {1001, WC_STATIC, 10, 10, 120, 10, WS_VISIBLE, "Sample settings"},
    {1002, WC_BUTTON, 10, 24, 180, 60, WS_VISIBLE | BS_GROUPBOX, "Options"},
    {1003, WC_BUTTON, 18, 36, 80, 12, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, "Keep size"},
    {1004, WC_BUTTON, 18, 50, 80, 12, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP, "Pixels"},
    {1005, WC_BUTTON, 18, 64, 80, 12, WS_VISIBLE | BS_AUTORADIOBUTTON, "Percent"},
    {1006, WC_EDIT, 110, 36, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, ""},
    {1007, UPDOWN_CLASS, 0, 0, 10, 14, WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, nullptr},
    {1008, WC_COMBOBOX, 110, 56, 70, 60, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, nullptr},
    {1009, TRACKBAR_CLASS, 10, 90, 180, 18, WS_VISIBLE | WS_TABSTOP, nullptr},
    {1010, PROGRESS_CLASS, 10, 112, 180, 10, WS_VISIBLE, nullptr},
    {1011, WC_LISTVIEW, 200, 10, 150, 70, WS_VISIBLE | WS_BORDER | LVS_REPORT, nullptr},
    {1012, WC_TREEVIEW, 200, 86, 150, 50, WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT, nullptr},
    {1013, WC_EDIT, 10, 128, 180, 30, WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL, nullptr},
    {IDOK, WC_BUTTON, 240, 142, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"},
    {IDCANCEL, WC_BUTTON, 300, 142, 50, 14, WS_VISIBLE | WS_TABSTOP, "Cancel"},
};
// The item count is computed from the table, so rows can be added without a change here.
const SDialogTemplate sample{100, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 360, 164, "Window layer sample", 8, "MS Shell Dlg", items, sizeof items / sizeof items[0]};

class CSampleDialog : public CDialog
{
public:
    CComboBox m_format;
    CSliderCtrl m_quality;
    CProgressCtrl m_progress;
    // UDS_AUTOBUDDY pairs the spin button with the control just before it, edit 1006. Moving
    // either row in the table would pair it with another control.
    CSpinButtonCtrl m_spin;
    CListCtrl m_list;
    CTreeCtrl m_tree;

    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, 1008, m_format);
        DDX_Control(dx, 1009, m_quality);
        DDX_Control(dx, 1010, m_progress);
        DDX_Control(dx, 1007, m_spin);
        DDX_Control(dx, 1011, m_list);
        DDX_Control(dx, 1012, m_tree);
    }
    BOOL OnInitDialog() override
    {
        // The base call comes first because, as in MFC, it runs DoDataExchange; until then the
        // members used below have no window.
        CDialog::OnInitDialog();
        for (const char* f : {"png", "jpg", "tif"})
            m_format.AddString(f);
        m_format.SetCurSel(0);
        m_quality.SetRange(0, 100, TRUE);
        m_quality.SetPos(75);
        m_progress.SetRange32(0, 10);
        m_progress.SetPos(6);
        // The range is set before the position, which is held within it. Through UDS_SETBUDDYINT
        // the position also appears in the edit, which the table leaves empty.
        m_spin.SetRange(0, 999);
        m_spin.SetPos(120);
        CheckDlgButton(1003, BST_CHECKED);
        CheckDlgButton(1004, BST_CHECKED);
        m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 90);
        m_list.InsertColumn(1, "Type", LVCFMT_LEFT, 50);
        m_list.InsertItem(0, "beach.jpg");
        m_list.SetItemText(0, 1, "JPG");
        m_list.InsertItem(1, "forest.png");
        m_list.SetItemText(1, 1, "PNG");
        HTREEITEM all = m_tree.InsertItem("All filters");
        m_tree.InsertItem("Annotate", all);
        m_tree.InsertItem("Effects", all);
        // Expanding comes after the children are inserted, since an item without children has
        // nothing to expand.
        m_tree.Expand(all, TVE_EXPAND);
        // A multi-line edit breaks lines at \r\n, not at \n alone.
        SetDlgItemTextA(1013, "First line\r\nSecond line");
        return TRUE;
    }
};
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Ui_startup();
    CSampleDialog dialog;
    dialog.InitModalIndirect(&sample);
    if (argc > 1)
    {
        QString file = QString::fromLocal8Bit(argv[1]);
        // The delay gives the dialog time to appear and paint. Capturing dialog by reference works
        // because it lives in main until after DoModal returns.
        QTimer::singleShot(1500, [&dialog, file] {
            QScreen* screen = QGuiApplication::primaryScreen();
            // A missing screen or a failed save both end the dialog with IDABORT.
            bool saved = screen && screen->grabWindow(0).save(file);
            dialog.EndDialog(saved ? IDOK : IDABORT);
        });
    }
    INT_PTR result = dialog.DoModal();
    Ui_shutdown();
    // With a file name only IDOK gives 0, so Cancel also exits with 1; without one the exit code
    // is 0 whatever the result.
    return argc > 1 ? (result == IDOK ? 0 : 1) : 0;
}
