// The skin description loader: any description is read or refused without harm, and every
// reference it names can be asked for, its image decoded, its rectangle read and drawn. The
// description lies in a folder of its own beside a small PNG, "a.png", that resources name.
#include <sys/stat.h>

#include <string>

#include "libzorvel/Utilities/ResourceManager/ResourceManager.h"
#include "libzorvel/Utilities/XmlParser.h"
#include "libzorvel/fuzz/FuzzSupport.h"
#include "libzorvel/ui/image/ZImage.h"
#include "platform/ui/WinGdi.h"

namespace
{
// A 4x3 RGBA PNG.
const unsigned char png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb4, 0xf4, 0xae, 0xc6, 0x00,
    0x00, 0x00, 0x2d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x0d, 0xca, 0x31, 0x01, 0x00, 0x30, 0x08, 0xc4,
    0xc0, 0xcc, 0x28, 0xa9, 0x08, 0x44, 0x20, 0xe7, 0x47, 0x9c, 0xd3, 0x4c, 0xb7, 0x1c, 0xb0, 0xf5, 0xd8,
    0x1b, 0x8d, 0x42, 0xef, 0xbd, 0xde, 0x1a, 0x8d, 0x42, 0x1c, 0x71, 0x68, 0xf4, 0x03, 0x93, 0x4e, 0x11,
    0xd7, 0xba, 0xe7, 0x19, 0x7b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class CSkinManager : public CResourceManager<CZBitmap, CZBitmapCore, CZImage>
{
};

// The description's folder, made once with the PNG in it.
const std::string& Skin_folder()
{
    static const std::string folder = [] {
        const char* temporary = getenv("TMPDIR");
        std::string path = std::string(temporary && *temporary ? temporary : "/tmp") + "/tessaloom-fuzz-skin-" +
                           std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        FILE* file = fopen((path + "/a.png").c_str(), "wb");
        fuzz::Check(file != nullptr, "the skin image can be written");
        fwrite(png, 1, sizeof(png), file);
        fclose(file);
        return path;
    }();
    return folder;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string description = Skin_folder() + "/skin.xml";
    FILE* file = fopen(description.c_str(), "wb");
    fuzz::Check(file != nullptr, "the description can be written");
    fwrite(data, 1, size, file);
    fclose(file);

    CSkinManager manager;
    if (manager.LoadResourceInfoFile(description.c_str()) != 0)
        return 0;
    // Every reference of every resource, asked for by name as windows ask for them.
    CXmlParser parser;
    libzorvel::CXmlNode root = parser.Parse_file(description.c_str());
    for (libzorvel::CXmlNode& resource : root.Get_children())
    {
        for (libzorvel::CXmlNode& reference : resource.Get_children())
        {
            const char* name = reference.Get_attribute("name");
            CZImage image = manager.Create_resource_reference(name);
            if (!image)
                continue;
            const unsigned width = image.Get_width(), height = image.Get_height();
            image.Get_left();
            image.Get_top();
            if (width && height)
            {
                image.Get_pixel(0, 0);
                image.Get_pixel(static_cast<int>(width - 1), static_cast<int>(height - 1));
            }
            // Drawn as a window draws it, at its own size and stretched.
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP target = CreateCompatibleBitmap(dc, 8, 8);
            HGDIOBJ replaced = SelectObject(dc, target);
            image.Draw(dc, 1, 1, 0, 0);
            image.Draw(dc, -2, 0, 5, 7);
            SelectObject(dc, replaced);
            DeleteObject(target);
            DeleteDC(dc);
        }
    }
    return 0;
}
