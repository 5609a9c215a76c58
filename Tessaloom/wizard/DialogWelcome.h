// The page the main window shows at start: Start and Load Project, each with its caption.
#pragma once

#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIStatic.h"

class CDialogWelcome : public CUIDialogBase
{
public:
    explicit CDialogWelcome(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnStart();
    void OnLoadProject();

protected:
    DECLARE_MESSAGE_MAP()

private:
    CUIButton m_start;
    CUIButton m_load_project;
    CUIStatic m_start_caption;
    CUIStatic m_load_project_caption;
};
