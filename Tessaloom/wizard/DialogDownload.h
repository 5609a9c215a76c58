// A plain modal dialog that downloads one URL into one local file and shows how much has
// arrived. Ends with IDOK when the whole file is there, download_failed when the download
// could not start or failed, IDCANCEL when the user cancelled. The file is written under a
// working name and takes its own name only when complete, so a cancelled or failed download
// never leaves a partial file under the name asked for.
#pragma once

#include <memory>
#include <string>

#include "libzorvel/Integration/FileTransfer/FileReceiver.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CHttpClientFileReceiver;

class CDialogDownload : public CDialogEx, public IFileReceiverCallback, public ITimerCallback
{
public:
    static constexpr int download_failed = 10;
    static constexpr long poll_ms = 500;

    CDialogDownload(const char* url, const char* local_path);
    ~CDialogDownload() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void Time_out(CSimpleTimer* timer) override;

    void Connection_result(CFileReceiver*, int) override {}
    void Result(CFileReceiver* receiver, int error, unsigned long long size) override
    {
        OnReceiveResult(receiver, error, size);
    }
    void Data_received(CFileReceiver*, const char*, unsigned int) override {}
    void Receive_timeout(CFileReceiver*) override {}
    void OnReceiveResult(CFileReceiver* receiver, int error, unsigned long long size);

    // The percent shown, for tests.
    int Get_shown_percent() const;

private:
    CProgressCtrl m_progress;
    CStatic m_percent;
    std::unique_ptr<CHttpClientFileReceiver> m_receiver;  // destroyed with the dialog: ends the transfer
    std::string m_url;
    CSimpleTimer m_timer;
};
