// The optional plug-in: the PostScript interpreter that the image library runs for the
// PostScript and PDF family. It lives in the "plugin" folder of the application-data folder,
// unpacked there from a signed archive by the outside archiver 7za; the interpreter carries a
// signature of its own beside it, checked at every start. The system's interpreter, when the
// package manager installed it, serves as well.
#pragma once

#include <string>

class CPluginInstaller
{
public:
    static constexpr const char* folder_name = "plugin";
    static constexpr const char* archive_name = "plugin.7z";
    static constexpr const char* interpreter_name = "gs";

    static std::string Get_plugin_folder();
    // The interpreter in force: the plug-in's when it verifies, else the system's when the
    // package manager installed it; empty when neither.
    static std::string Find_interpreter();
    static bool Is_present() { return !Find_interpreter().empty(); }

    // Checks the downloaded archive's signature, refuses archives with absolute paths, ".."
    // or links, unpacks it beside the plug-in folder and puts it in place only when it holds
    // a verified interpreter. True when the plug-in is then present.
    static bool Install(const std::string& archive);

    // Whether every entry of the archive, whatever its format, is a plain file or folder
    // below the folder it is unpacked into: no link, no absolute path, no "..". Asked of
    // the archiver's listing, before anything is unpacked.
    static bool Is_safe_archive(const std::string& archive);

    // Lets the image library read and write the family through the interpreter in force.
    static void Activate();

    // Tests: the system interpreter that counts as installed ("" for none), and the file that
    // lists the package's files.
    static void Set_system_interpreter_for_tests(const char* interpreter, const char* package_list);
};
