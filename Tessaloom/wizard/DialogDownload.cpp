/*
 * Runs one HTTP transfer behind a modal progress window. OnInitDialog sets the texts, starts the
 * receiver and then a repeating timer; each tick copies the receiver's progress into the bar and
 * the label. The receiver's result callback stops the timer and ends the dialog with the code its
 * caller gets.
 */
#include "Tessaloom/wizard/DialogDownload.h"

#include <cstdio>

#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "libzorvel/Integration/FileTransfer/HttpClientFileReceiver.h"

CDialogDownload::CDialogDownload(const char* url, const char* local_path)
    : CDialogEx(IDD_DIALOG_DOWNLOAD, nullptr),
      m_receiver(std::make_unique<CHttpClientFileReceiver>(this, false)),
      m_url(url ? url : ""),
      m_timer(this)
{
    Register_wizard_dialogs();
    m_receiver->Set_file_path(local_path);
}

CDialogDownload::~CDialogDownload()
{
    m_timer.Stop();
}

void CDialogDownload::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS_DOWNLOAD, m_progress);
    DDX_Control(dx, IDC_STATIC_PERCENT, m_percent);
}

BOOL CDialogDownload::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    const CLanguageSection texts("download");
    SetWindowTextA(texts.Text("title").c_str());
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->SetWindowTextA(texts.Text("button_cancel").c_str());
    m_progress.SetRange(0, 100);
    // A nonzero return means nothing was started, so the dialog ends here, before the timer runs.
    if (m_receiver->Download(m_url.c_str(), 0) != 0)
    {
        EndDialog(download_failed);
        return TRUE;
    }
    m_timer.Start(poll_ms, true);
    // The first tick is made by hand, so the label has a percentage at once and not only after 500
    // ms.
    Time_out(&m_timer);
    return TRUE;
}

void CDialogDownload::Time_out(CSimpleTimer*)
{
    // The fraction is cut, not rounded: 0.999 shows as 99%.
    const int percent = static_cast<int>(m_receiver->Get_percentage() * 100);
    m_progress.SetPos(percent);
    char text[16];
    snprintf(text, sizeof text, "%d%%", percent);
    m_percent.SetWindowTextA(text);
}

void CDialogDownload::OnReceiveResult(CFileReceiver* receiver, int error, unsigned long long)
{
    receiver->Close_file();
    m_timer.Stop();
    EndDialog(error != 0 ? download_failed : IDOK);
}

int CDialogDownload::Get_shown_percent() const
{
    return m_progress.GetPos();
}
