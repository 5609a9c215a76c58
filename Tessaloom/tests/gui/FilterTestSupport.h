// Shared by the filter tests: the window layer, the UI thread's looper and the image library
// started as the application starts them, and settings as attribute maps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Tessaloom/tests/FormatsTestSupport.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/Utilities/XmlNode.h"
#include "platform/ui/UiLoop.h"
#include "platform/ui/Wnd.h"

class CFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Ui_startup();
        CLooper::Instance();
        Initialize_image_library();
    }
};

using CAttributes = std::map<std::string, std::string>;

inline CAttributes Attributes(const libzorvel::CXmlNode& element)
{
    CAttributes attributes;
    for (const auto& [name, value] : element.Get_all_attributes())
        attributes[name] = value;
    return attributes;
}

inline libzorvel::CXmlNode Element(const char* key, const CAttributes& attributes)
{
    libzorvel::CXmlNode element(key);
    for (const auto& [name, value] : attributes)
        element.Set_attribute(name.c_str(), value.c_str());
    return element;
}

// A click as the user makes it: the control changes and tells its parent.
inline void Click(CWnd& dialog, int id)
{
    ::SendMessageA(::GetDlgItem(dialog.m_hWnd, id), BM_CLICK, 0, 0);
}
