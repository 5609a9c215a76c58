#include <gtest/gtest.h>

#include <cstdlib>

#include "Tessaloom/formats/ImageLibrary.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace
{
// The application starts the image library before anything reads an image, so every test
// program does the same before its first case, whatever order the cases run in: the library
// reads its policies on the first image it meets, and a case that met one first would leave
// the system's policies in force for the rest of the process.
class CImageLibraryStart : public testing::Environment
{
public:
    void SetUp() override
    {
        // What the application keeps in the user's settings goes to a folder of the test
        // program's own.
        Ui_test_private_config();
        // As a user's shell might: start-up must take no path from outside.
        setenv("MAGICK_CONFIGURE_PATH", "/nowhere", 1);
        Initialize_image_library();
    }
};

testing::Environment* const image_library_start = testing::AddGlobalTestEnvironment(new CImageLibraryStart);
}  // namespace
