#include "Tessaloom/wizard/PluginInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/wizard/CodeSignature.h"
#include "platform/base/FilePath.h"
#include "platform/base/Process.h"

namespace
{
constexpr const char* archiver = "7za";
constexpr const char* staging_suffix = ".new";

std::string system_interpreter = "/usr/bin/gs";
// The package manager's list of the interpreter package's files.
std::string system_package_list = "/var/lib/dpkg/info/ghostscript.list";

bool listed_by_package_manager(const std::string& interpreter)
{
    if (interpreter.empty() || access(interpreter.c_str(), X_OK) != 0)
        return false;
    std::ifstream list(system_package_list);
    std::string line;
    while (std::getline(list, line))
        if (line == interpreter)
            return true;
    return false;
}

// Runs the archiver with its arguments and waits for it: true when it exited with code 0.
// output (may be null) receives what it printed; nothing of it reaches our own output.
bool run_archiver(const std::vector<std::string>& arguments, std::string* output)
{
    std::string ignored;
    SProcessStart start;
    start.argv.push_back(archiver);
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    start.wait = true;
    start.output = output ? output : &ignored;
    return Start_process(start);
}

bool unsafe_entry_path(const std::string& path)
{
    return path.empty() || path[0] == '/' || path[0] == '\\' || Path_has_parent_step(path);
}

// One entry as the archiver lists it: its lines "name = value" until the next "Path = ".
struct SListedEntry
{
    std::string path;
    std::vector<std::pair<std::string, std::string>> fields;
};

std::vector<SListedEntry> listed_entries(const std::string& listing)
{
    std::vector<SListedEntry> entries;
    size_t start = 0;
    while (start < listing.size())
    {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals), value = line.substr(equals + 3);
        if (name == "Path")
            entries.push_back({value, {}});
        else if (!entries.empty())
            entries.back().fields.emplace_back(std::move(name), std::move(value));
    }
    return entries;
}

// A Unix mode as the archiver writes it ("-rw-r--r--", "lrwxrwxrwx"): its first letter says
// the kind, and only plain files ('-') and folders ('d') may be unpacked.
bool is_unix_mode(const std::string& word)
{
    return word.size() == 10 && word.find_first_not_of("-rwxsStT", 1) == std::string::npos;
}

bool plain_kind(const std::string& mode) { return mode[0] == '-' || mode[0] == 'd'; }

// Every format lists its entries alike, but tells their kind under other names: tar under
// "Mode" with the link's target under "Symbolic Link" or "Hard Link"; 7z and zip under
// "Attributes", Windows letters ('L' a reparse point, a link) then the Unix mode.
bool entry_is_plain(const SListedEntry& entry)
{
    if (unsafe_entry_path(entry.path))
        return false;
    for (const auto& [name, value] : entry.fields)
    {
        if ((name == "Symbolic Link" || name == "Hard Link") && !value.empty())
            return false;
        if (name == "Mode" && !value.empty() && !(is_unix_mode(value) && plain_kind(value)))
            return false;
        if (name == "Attributes")
        {
            const size_t space = value.find(' ');
            const std::string letters = value.substr(0, space);
            const std::string mode = space == std::string::npos ? "" : value.substr(space + 1);
            if (letters.find('L') != std::string::npos || (!mode.empty() && !(is_unix_mode(mode) && plain_kind(mode))))
                return false;
        }
    }
    return true;
}

bool holds_no_link(const std::string& folder)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_symlink())
            return false;
    return !error;
}

std::string verified_interpreter(const std::string& folder)
{
    const std::string interpreter = Join_path(folder, CPluginInstaller::interpreter_name);
    struct stat status{};
    if (lstat(interpreter.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !Verify_code_signature(interpreter))
        return "";
    return interpreter;
}
}

bool CPluginInstaller::Is_safe_archive(const std::string& archive)
{
    std::string listing;
    if (!run_archiver({"l", "-slt", "-ba", archive}, &listing))
        return false;
    const std::vector<SListedEntry> entries = listed_entries(listing);
    for (const SListedEntry& entry : entries)
        if (!entry_is_plain(entry))
            return false;
    return !entries.empty();
}

void CPluginInstaller::Set_system_interpreter_for_tests(const char* interpreter, const char* package_list)
{
    system_interpreter = interpreter ? interpreter : "";
    system_package_list = package_list ? package_list : "";
}

std::string CPluginInstaller::Get_plugin_folder()
{
    return Join_path(Get_app_data_folder(), folder_name);
}

std::string CPluginInstaller::Find_interpreter()
{
    std::string interpreter = verified_interpreter(Get_plugin_folder());
    if (interpreter.empty() && listed_by_package_manager(system_interpreter))
        interpreter = system_interpreter;
    return interpreter;
}

bool CPluginInstaller::Install(const std::string& archive)
{
    if (!Verify_code_signature(archive) || !Is_safe_archive(archive))
        return false;
    const std::string folder = Get_plugin_folder();
    const std::string staging = folder + staging_suffix;
    std::error_code error;
    std::filesystem::remove_all(staging, error);
    const bool unpacked = run_archiver({"x", "-y", "-aoa", "-bd", "-o" + staging, archive}, nullptr) &&
                          holds_no_link(staging) && !verified_interpreter(staging).empty();
    if (!unpacked)
    {
        std::filesystem::remove_all(staging, error);
        return false;
    }
    chmod(Join_path(staging, interpreter_name).c_str(), 0755);
    std::filesystem::remove_all(folder, error);
    if (rename(staging.c_str(), folder.c_str()) != 0)
    {
        std::filesystem::remove_all(staging, error);
        return false;
    }
    return !verified_interpreter(folder).empty();
}

void CPluginInstaller::Activate()
{
    const std::string interpreter = Find_interpreter();
    if (interpreter.empty())
        return;
    // The image library runs the interpreter by name: the plug-in's folder goes first.
    const std::string folder = Path_folder(interpreter);
    const char* path = getenv("PATH");
    const std::string current = path ? path : "";
    if (current.rfind(folder + ":", 0) != 0)
        setenv("PATH", (folder + ":" + current).c_str(), 1);
    Allow_postscript_family();
}
