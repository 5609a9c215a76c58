// Shared by the batch-run tests: the output step's fields set as a user sets them, and filters
// added to the chain with the settings given.
#pragma once

#include <map>
#include <string>

#include <Magick++.h>

#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"

class CRunSetupTest : public CWizardTest
{
protected:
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
