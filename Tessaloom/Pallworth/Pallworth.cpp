// The application's entry: start-up grows here with the main window and the wizard.
#include "Tessaloom/formats/ImageLibrary.h"

int main()
{
    Initialize_image_library();
    return 0;
}
