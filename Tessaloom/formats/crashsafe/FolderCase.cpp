#include "Tessaloom/formats/crashsafe/FolderCase.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <set>
#include <vector>

#include "Tessaloom/formats/crashsafe/TemporaryFolder.h"
#include "Tessaloom/formats/crashsafe/TemporaryName.h"
#include "platform/base/CodePage.h"
#include "platform/base/FilePath.h"

namespace
{
constexpr unsigned utf8_code_page = 65001;
// Names of the folder asked with before it is left to a folder of its own.
constexpr size_t names_asked = 16;
// Tries at that folder of its own, which a clean-up of another run may take away meanwhile.
constexpr int own_folder_tries = 5;

// The name with every ASCII letter in the other case; the name itself where it has none.
std::string other_case(const std::string& name)
{
    std::string swapped = name;
    for (char& c : swapped)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return swapped;
}

enum class EAnswer
{
    folds,
    tells_apart,
    unknown,
};

// Whether the other spelling of a name that lies in the folder finds an entry the folder does
// not list under that spelling.
EAnswer ask_with(int folder, const std::string& name, const std::set<std::string>& listed)
{
    const std::string swapped = other_case(name);
    if (swapped == name)
        return EAnswer::unknown;
    // Both spellings listed: two entries, told apart.
    if (listed.count(swapped) != 0)
        return EAnswer::tells_apart;
    struct stat status{};
    if (fstatat(folder, swapped.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EAnswer::folds;
    return errno == ENOENT ? EAnswer::tells_apart : EAnswer::unknown;
}

locale_t unicode_locale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}
}

bool Folder_folds_case(const std::string& folder)
{
    const int handle = open(Folder_or_current(Posix_path(folder.c_str())).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const std::vector<std::string> names = Names_in_folder(handle);
    const std::set<std::string> listed(names.begin(), names.end());
    EAnswer answer = EAnswer::unknown;
    for (size_t n = 0; n < names.size() && n < names_asked && answer == EAnswer::unknown; ++n)
        answer = ask_with(handle, names[n], listed);
    for (int attempt = 0; attempt < own_folder_tries && answer == EAnswer::unknown; ++attempt)
    {
        const std::string own = Temporary_name();
        if (mkdirat(handle, own.c_str(), 0700) != 0)
            break;
        answer = ask_with(handle, own, {own});
        struct stat status{};
        // Taken away before it was asked with: ask again.
        if (answer == EAnswer::tells_apart && fstatat(handle, own.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            answer = EAnswer::unknown;
        unlinkat(handle, own.c_str(), AT_REMOVEDIR);
    }
    close(handle);
    return answer == EAnswer::folds;
}

std::string Folded_name(const std::string& name)
{
    const std::optional<std::u16string> units = Code_page_to_utf16(name, utf8_code_page);
    std::string folded;
    if (!units)
    {
        // No converter: ASCII alone, the letters every such file system folds.
        for (const char c : name)
            folded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        return folded;
    }
    folded.reserve(units->size() * 2);
    for (const char16_t unit : *units)
    {
        char16_t upper = unit;
        if (unit >= 'a' && unit <= 'z')
            upper = static_cast<char16_t>(unit - 'a' + 'A');
        else if (unit >= 0x80 && (unit < 0xD800 || unit > 0xDFFF) && unicode_locale())
            upper = static_cast<char16_t>(towupper_l(static_cast<wint_t>(unit), unicode_locale()));
        folded.push_back(static_cast<char>(upper >> 8));
        folded.push_back(static_cast<char>(upper & 0xFF));
    }
    return folded;
}
