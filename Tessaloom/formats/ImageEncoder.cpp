#include "Tessaloom/formats/ImageEncoder.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <iterator>
#include <thread>

#include <Magick++/Blob.h>
#include <Magick++/Image.h>

#include "Tessaloom/formats/Utility.h"

namespace
{
// Formats whose writer puts the picture in further files named after the first, and the
// further files' names after the first's name without its extension. The web page's writer
// frees memory twice when it writes into memory.
struct SSeveralFiles
{
    const char* format;
    std::vector<const char*> further;
};
const SSeveralFiles several_files_formats[] = {
    {"HTML", {".png", "_map.shtml"}},
    {"HTM", {".png", "_map.shtml"}},
    {"SHTML", {}},
    {"MPC", {".cache"}},
};

bool is_plain_extension(const std::string& extension)
{
    return !extension.empty() &&
           std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

const SSeveralFiles* several_files_format(const std::string& extension)
{
    const std::string format = To_upper(extension.c_str());
    for (const SSeveralFiles& entry : several_files_formats)
        if (format == entry.format)
            return &entry;
    return nullptr;
}

// The library reads "%" in a name it writes to as the start of an order; "%%" is a "%".
std::string escaped_name(const std::string& name)
{
    std::string escaped;
    for (char c : name)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}
}

bool Encode_image(Magick::Image& image, const std::string& extension, Magick::Blob& bytes)
{
    if (!is_plain_extension(extension) || several_files_format(extension))
        return false;
    const std::string format = To_upper(extension.c_str());
    try
    {
        image.quiet(true);
        // The name the photo was read from would otherwise give the format its own extension.
        image.fileName("result." + extension);
        image.magick(format);
        image.write(&bytes);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return bytes.length() > 0;
}

std::vector<std::string> Several_file_names(const std::string& name)
{
    const std::string extension = Get_extension(name.c_str());
    const SSeveralFiles* format = is_plain_extension(extension) ? several_files_format(extension) : nullptr;
    if (!format)
        return {};
    const std::string stem = name.substr(0, name.size() - extension.size() - 1);
    std::vector<std::string> names = {name};
    for (const char* further : format->further)
        names.push_back(stem + further);
    return names;
}

EImageError Write_several_files(Magick::Image& image, const std::string& folder, const std::string& name)
{
    const std::string extension = Get_extension(name.c_str());
    if (Several_file_names(name).empty())
        return EImageError::other;
    const std::string format = To_upper(extension.c_str());
    EImageError result = EImageError::other;
    // The library names each further file after the path it is given, writes the web page's
    // map into the current folder whatever that path, and writes the path into the page: on a
    // thread with a current folder of its own, set to the folder, the files all go there and
    // the page refers to them by their names alone. "./" keeps a name that begins with "|"
    // or holds a ":" a name.
    std::thread writer([&] {
        if (unshare(CLONE_FS) != 0)
        {
            result = EImageError::no_working_folder;
            return;
        }
        if (chdir(folder.c_str()) != 0)
        {
            result = Image_error_from_errno(errno);
            return;
        }
        try
        {
            image.quiet(true);
            image.magick(format);
            image.write(format + ":./" + escaped_name(name));
            result = EImageError::none;
        }
        catch (const std::exception&)
        {
        }
    });
    writer.join();
    return result;
}
