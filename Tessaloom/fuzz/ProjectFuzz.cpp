// The project file and filter profile loaders on the real main window: any file loads or
// is refused, and a refused file leaves the job (photos, filters, output setup) as it was.
#include "Tessaloom/Pallworth/Pallworth.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/fuzz/AppFuzzSupport.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/PallworthDlg.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/fuzz/FuzzSupport.h"

namespace
{
std::string Job()
{
    return fuzz::Text(CDialogStepAddFile::Instance().Save_files().ToString(false)) +
           fuzz::Text(CDialogAddFilter::Instance().Save_filters().ToString(false)) +
           fuzz::Text(CDialogSetup::Instance().Save_setup().ToString(false));
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start_ui();
    CLooper::Instance();
    Initialize_image_library();
    CPallworthApp::Load_skin("skin/skin.xml");
    CPallworthDlg::Instance().Initialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input = fuzz::Text(data, size);
    const bool profile = fuzz::Take_byte(input) & 1;
    const std::string& path = fuzz::Write_file(input, profile ? ".qzf" : ".qzj");
    const std::string before = Job();
    const bool loaded = profile ? CDialogAddFilter::Instance().Load_profile(path)
                                : CPallworthDlg::Instance().Load_project(path);
    if (!loaded)
        fuzz::Check(Job() == before, "a refused file leaves the job as it was");
    fuzz::Run_queued();
    return 0;
}
