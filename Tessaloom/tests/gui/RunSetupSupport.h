// Shared by the batch-run tests: the output step's fields set as a user sets them, filters
// added to the chain with the settings given, and a filter that makes jobs meet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "platform/base/Process.h"

// The folders a run had the desktop's opener show; no program is started.
inline std::vector<std::string> opened_folders;
inline bool Record_opened(const SProcessStart& start)
{
    if (start.argv.size() == 2 && start.argv[0] == "xdg-open")
        opened_folders.push_back(start.argv[1]);
    return true;
}

// Holds each job in Apply until all of the given number have arrived, so that they all go on
// at the same moment: to name their outputs, or into the next filter, holding its memory
// together. Images of fewer pixels than given pass. Counts the meetings that were complete.
// Within a deadline, so that jobs that never all arrive do not wait for ever.
class CMeetingFilter : public CFilter
{
public:
    explicit CMeetingFilter(unsigned jobs, uint64_t smallest_pixels = 0)
        : CFilter(CPallworthManager::Instance().Find_filter_type("flip"), 0, {nullptr, 0}, {nullptr, 0}), m_jobs(jobs),
          m_smallest_pixels(smallest_pixels)
    {
    }
    void Apply(Magick::Image& image) override
    {
        if (static_cast<uint64_t>(image.columns()) * image.rows() < m_smallest_pixels)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned generation = m_generation;
        if (++m_arrived == m_jobs)
        {
            m_arrived = 0;
            ++m_generation;
            m_met.notify_all();
        }
        else
            m_met.wait_for(lock, std::chrono::seconds(20), [&] { return m_generation != generation; });
    }
    unsigned Meetings()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_generation;
    }

private:
    const unsigned m_jobs;
    const uint64_t m_smallest_pixels;
    std::mutex m_mutex;
    std::condition_variable m_met;
    unsigned m_arrived = 0;
    unsigned m_generation = 0;
};

class CRunSetupTest : public CWizardTest
{
protected:
    // The image library ready, the main window open and its runs on two jobs.
    void Open_run_window()
    {
        Initialize_image_library();
        setenv("NUMBER_OF_PROCESSORS", "2", 1);
        Open_main_window();
    }
    CDialogSetup& Page() { return CDialogSetup::Instance(); }
    void Set_text(int id, const char* text) { Page().GetDlgItem(id)->SetWindowTextA(text); }
    void Set_check(int id, bool on)
    {
        static_cast<CButton*>(Page().GetDlgItem(id))->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    }
    void Select_format(const char* extension)
    {
        CComboBox* list = static_cast<CComboBox*>(Page().GetDlgItem(IDC_COMBO_OUTPUT_FORMAT));
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetLBText(i).rfind(std::string(extension) + " - ", 0) == 0)
                list->SetCurSel(i);
    }

    CFilter* Add_filter(const char* key, std::map<std::string, std::string> attributes = {})
    {
        CFilter* filter = CPallworthManager::Instance().Find_filter_type(key)->Create();
        filter->Set_image(Magick::Image(Magick::Geometry(1024, 768), Magick::Color("white")));
        libzorvel::CXmlNode element(key);
        for (const auto& [name, value] : attributes)
            element.Set_attribute(name.c_str(), value.c_str());
        filter->Load(element);
        CDialogAddFilter::Instance().Add_filter(filter);
        return filter;
    }
};
