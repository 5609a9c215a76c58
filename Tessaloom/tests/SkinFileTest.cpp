// The shipped skin: every image that a window, step or filter panel asks for by name is
// described, its file is a PNG with 8-bit RGBA pixels, and its rectangle lies inside it;
// the window backgrounds have the size and the opaque interior that the window shapes take.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/tests/SkinNames.h"
#include "libzorvel/Utilities/System.h"
#include "libzorvel/Utilities/XmlParser.h"

namespace
{
using namespace skin_names;

// The main window and the filter editors: their size, and the interior that their shape
// takes as opaque without reading it.
const int window_width = 800, window_height = 580;
const int interior_left = 15, interior_top = 15, interior_right = 785, interior_bottom = 565;
// Below this alpha a pixel is cut out of a window's shape.
const unsigned cut_alpha = 20;


// One reference of the description, with its resource's file and its rectangle's texts
// (null when absent).
struct SReference
{
    std::string file;
    const char* rect[4];  // left, top, width, height
};

const char* const rect_attributes[4] = {"left", "top", "width", "height"};

struct SSkin
{
    libzorvel::CXmlNode root;  // keeps the attribute texts alive
    std::map<std::string, SReference> references;
    std::vector<std::string> faults;  // names described twice
};

SSkin read_skin()
{
    SSkin skin;
    CXmlParser parser;
    skin.root = parser.Parse_file((CSystem::GetWorkingDirectory() + "/skin/skin.xml").c_str());
    if (!skin.root)
        return skin;
    std::set<std::string> resources;
    for (const libzorvel::CXmlNode& resource : skin.root.Get_children())
    {
        const char* name = resource.Get_attribute("name");
        const char* file = resource.Get_attribute("file");
        // The first resource of a name wins, the last reference: either way one is lost.
        if (!name || !*name || !resources.insert(name).second)
            skin.faults.push_back(std::string("resource without a name of its own: ") + (name ? name : "(none)"));
        for (const libzorvel::CXmlNode& reference : resource.Get_children())
        {
            const char* reference_name = reference.Get_attribute("name");
            SReference r{std::string(CSystem::GetWorkingDirectory() + "/skin/") + (file ? file : ""), {}};
            for (int i = 0; i < 4; ++i)
                r.rect[i] = reference.Get_attribute(rect_attributes[i]);
            if (!reference_name || !skin.references.emplace(reference_name, r).second)
                skin.faults.push_back(std::string("reference without a name of its own: ") + (reference_name ? reference_name : "(none)"));
        }
    }
    return skin;
}

// Size and pixel format from the PNG signature and header chunk.
struct SPngHeader
{
    bool valid = false;
    unsigned width = 0, height = 0, bit_depth = 0, colour_type = 0;
};

SPngHeader read_png_header(const std::string& path)
{
    SPngHeader header;
    unsigned char bytes[26];
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return header;
    const size_t read = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (read != sizeof(bytes) || std::memcmp(bytes, signature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return header;
    auto big_endian = [&](int at) {
        return unsigned(bytes[at]) << 24 | unsigned(bytes[at + 1]) << 16 | unsigned(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    header.valid = true;
    header.width = big_endian(16);
    header.height = big_endian(20);
    header.bit_depth = bytes[24];
    header.colour_type = bytes[25];
    return header;
}

// A rectangle value the manager reads with atoi: plain decimal digits, or absent.
bool plain_number(const char* value)
{
    if (!value)
        return true;
    if (!*value)
        return false;
    for (const char* p = value; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

std::string report(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& f : faults)
        text += f + "\n";
    return text;
}

unsigned alpha_of(const Magick::PixelPacket& pixel)
{
    return Scale_quantum_to_char(static_cast<Magick::Quantum>(quantum_max - pixel.opacity));  // opacity 0 is opaque
}
}  // namespace

TEST(SkinFile, EveryAskedForImageIsAnRgbaPngWithItsRectangleInside)
{
    const SSkin skin = read_skin();
    ASSERT_TRUE(skin.root) << "skin/skin.xml does not parse";
    std::vector<std::string> faults;
    for (const std::string& name : asked_for_names())
    {
        const auto found = skin.references.find(name);
        if (found == skin.references.end())
        {
            faults.push_back(name + ": not described");
            continue;
        }
        const SReference& r = found->second;
        const SPngHeader png = read_png_header(r.file);
        if (!png.valid)
        {
            faults.push_back(name + ": " + r.file + " is missing or not a PNG");
            continue;
        }
        if (png.bit_depth != 8 || png.colour_type != 6)
            faults.push_back(name + ": " + r.file + " is not 8-bit RGBA (depth " + std::to_string(png.bit_depth) +
                             ", colour type " + std::to_string(png.colour_type) + ")");
        unsigned value[4] = {0, 0, png.width, png.height};
        for (int i = 0; i < 4; ++i)
        {
            if (!plain_number(r.rect[i]))
                faults.push_back(name + ": \"" + rect_attributes[i] + "\" is not a plain number: " + r.rect[i]);
            else if (r.rect[i])
                value[i] = static_cast<unsigned>(std::atoi(r.rect[i]));
        }
        if (value[2] == 0 || value[3] == 0 || value[0] + value[2] > png.width || value[1] + value[3] > png.height)
        {
            std::ostringstream text;
            text << name << ": rectangle " << value[0] << "," << value[1] << " " << value[2] << "x" << value[3]
                 << " is empty or leaves the " << png.width << "x" << png.height << " image";
            faults.push_back(text.str());
        }
    }
    EXPECT_TRUE(faults.empty()) << report(faults);
}

TEST(SkinFile, EveryResourceAndReferenceNameIsDescribedOnce)
{
    const SSkin skin = read_skin();
    ASSERT_TRUE(skin.root);
    EXPECT_TRUE(skin.faults.empty()) << report(skin.faults);
}

TEST(SkinFile, AllStatesOfAButtonHaveOneSize)
{
    // A button takes its normal image's size; a larger state would be cut, a smaller one
    // would leave the normal face's rim showing around it.
    const SSkin skin = read_skin();
    ASSERT_TRUE(skin.root);
    auto size_of = [&](const std::string& name) {
        const auto found = skin.references.find(name);
        if (found == skin.references.end())
            return std::string("not described");
        const SPngHeader png = read_png_header(found->second.file);
        const char* const* rect = found->second.rect;
        return std::to_string(rect[2] ? std::atoi(rect[2]) : png.width) + "x" +
               std::to_string(rect[3] ? std::atoi(rect[3]) : png.height);
    };
    for (const SFamily& f : families)
        for (const char* state : f.states)
            EXPECT_EQ(size_of(std::string(f.stem) + "_" + state), size_of(std::string(f.stem) + "_normal")) << f.stem << "_" << state;
}

TEST(SkinFile, WindowBackgroundsAreOpaqueInsideAndCutAtTheCorners)
{
    Initialize_image_library();
    const SSkin skin = read_skin();
    ASSERT_TRUE(skin.root);
    for (const char* name : backgrounds)
    {
        const auto found = skin.references.find(name);
        ASSERT_NE(found, skin.references.end()) << name;
        Magick::Image image;
        image.read(found->second.file);
        ASSERT_EQ(image.columns(), size_t(window_width)) << name;
        ASSERT_EQ(image.rows(), size_t(window_height)) << name;
        ASSERT_TRUE(image.matte()) << name;

        const Magick::PixelPacket* pixels = image.getConstPixels(0, 0, window_width, window_height);
        ASSERT_NE(pixels, nullptr);
        auto at = [&](int x, int y) { return alpha_of(pixels[y * window_width + x]); };
        int translucent = 0;
        for (int y = interior_top; y < interior_bottom; ++y)
            for (int x = interior_left; x < interior_right; ++x)
                translucent += at(x, y) != 255;
        EXPECT_EQ(translucent, 0) << name << ": pixels of the interior are not opaque";
        // The rim draws the outline: the window's corners are cut away.
        const std::pair<int, int> corners[] = {
            {0, 0}, {window_width - 1, 0}, {0, window_height - 1}, {window_width - 1, window_height - 1}};
        for (const auto& [x, y] : corners)
            EXPECT_LT(at(x, y), cut_alpha) << name << " at " << x << "," << y;
    }
}
