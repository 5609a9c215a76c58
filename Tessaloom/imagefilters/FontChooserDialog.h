// The font chooser of the text filters: the platform's font dialog on the application's own
// template, listing upright regular faces only, with a sample of the chosen face and size
// rebuilt 50 ms after the last change and a "MONOSPACED" mark for fixed-pitch faces.
#pragma once

#include <string>

#include "platform/ui/FontDialog.h"

class CFontChooserDialog : public CFontDialog
{
public:
    // The chooser opens on the font when one is given; it becomes the current chooser.
    explicit CFontChooserDialog(const LOGFONTA* initial);
    ~CFontChooserDialog() override;

    INT_PTR DoModal() override;

    // The most recently constructed chooser still alive, or null.
    static CFontChooserDialog* Get_current();

    // The hook of the font dialog; always 0, so the dialog's own processing goes on.
    static UINT_PTR Hook_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

    const std::string& Get_title() const { return m_title; }
    const std::string& Get_sample_text() const { return m_sample_text; }
    // How many times the sample was rebuilt after a change.
    unsigned Get_sample_builds() const { return m_sample_builds; }

protected:
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    LRESULT On_show_monospaced(WPARAM show, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    std::string m_face_name;
    std::string m_title = "Font";
    std::string m_sample_text = "AaBbYyZz 0123456789";
    unsigned m_sample_builds = 0;
};

// Runs the chooser on the filter's face (spaces written as '-') and size (tenths of a point);
// on OK stores the choice in that form and returns true, on Cancel changes nothing.
bool Choose_font(std::string& face_name, int& font_size, CWnd* owner);
