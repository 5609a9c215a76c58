#include "Tessaloom/wizard/DialogProcess.h"

#include <Magick++.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/ReducedLoad.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/FilePath.h"

extern char** environ;

namespace
{
constexpr long clock_ms = 1000;
constexpr int caret_end = 65535;

void (*folder_opener_for_tests)(const std::string&) = nullptr;
int64_t (*clock_for_tests)() = nullptr;

std::string process_text(const char* key) { return CLanguageSection("process").Text(key); }

template <class... TValues>
std::string process_message(const char* key, TValues... values)
{
    return CLanguageSection("process").Format(key, values...);
}

int64_t now_seconds() { return clock_for_tests ? clock_for_tests() : static_cast<int64_t>(std::time(nullptr)); }

// The desktop's file manager, given the folder as its own argument (no shell between).
void open_in_file_manager(const std::string& folder)
{
    if (folder_opener_for_tests)
    {
        folder_opener_for_tests(folder);
        return;
    }
    std::thread([folder] {
        const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
            waitpid(child, nullptr, 0);
    }).detach();
}

// "name.ext" -> "name_<n>.ext" (the extension is the last dot of the file name).
std::string numbered(const std::string& path, unsigned n)
{
    const std::string folder = Path_folder(path), name = Path_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return Join_path(folder, stem + "_" + std::to_string(n) + extension);
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code error;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, error);
    if (error)
        return a == b;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : ca == cb;
}

// A new empty file beside the output whose name ends like the output's, so that the image
// library still chooses the format from the extension; "" when none can be made.
std::string reserve_temporary(const std::string& output)
{
    static std::atomic<unsigned> sequence{0};
    const std::string folder = Path_folder(output), name = Path_name(output);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = Join_path(
            folder, ".tessaloom-" + std::to_string(getpid()) + "-" + std::to_string(sequence++) + "-" + name);
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return "";
    }
    return "";
}
}

CDialogProcess::CDialogProcess(CWnd* parent) : CDialogEx(IDD_DIALOG_PROCESS, parent), m_clock(this) {}

CDialogProcess::~CDialogProcess()
{
    m_clock.Stop();
}

void CDialogProcess::Set_folder_opener_for_tests(void (*opener)(const std::string&))
{
    folder_opener_for_tests = opener;
}

void CDialogProcess::Set_clock_for_tests(int64_t (*now)())
{
    clock_for_tests = now;
}

void CDialogProcess::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_STATIC_PERCENT, m_percent);
    DDX_Control(dx, IDC_STATIC_ELAPSED, m_elapsed);
    DDX_Control(dx, IDC_PROGRESS_RUN, m_progress);
    DDX_Control(dx, IDC_STATIC_COUNT, m_count);
    DDX_Control(dx, IDC_EDIT_RUN_LOG, m_log);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, IDCANCEL, m_cancel_button);
}

BOOL CDialogProcess::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetWindowTextA(process_text("title").c_str());

    CDialogSetup& setup = CDialogSetup::Instance();
    const std::set<std::string>& photos = CDialogStepAddFile::Instance().Get_photos();
    m_photos.assign(photos.begin(), photos.end());
    m_sources = photos;
    m_photo_rows = CDialogStepAddFile::Instance().Get_photo_count();
    m_filters = CDialogAddFilter::Instance().Get_filters();
    m_keep_dates = setup.Is_keep_dates();
    m_delete_source = setup.Is_delete_source();
    const unsigned photo_count = static_cast<unsigned>(m_photos.size());
    const int filter_count = static_cast<int>(m_filters.size());

    m_progress.SetRange32(0, static_cast<int>(photo_count * static_cast<unsigned>(filter_count + 1)));
    AppendLog(process_message("message_image_filter_count", photo_count, filter_count).c_str());

    char cores_text[256] = {};
    if (const char* value = std::getenv("NUMBER_OF_PROCESSORS"))
        std::snprintf(cores_text, sizeof cores_text, "%s", value);
    const int cores = std::atoi(cores_text);
    AppendLog(process_message("message_cpu_core_count", cores).c_str());
    unsigned jobs = cores < 0 ? photo_count : std::min(photo_count, static_cast<unsigned>(cores));
    m_job_count = std::max(jobs, 1u);
    AppendLog(process_message("message_thread_count", m_job_count).c_str());

    m_start_time = now_seconds();
    m_clock.Start(clock_ms, true);
    Time_out(&m_clock);
    UpdateProgressText();
    m_next = 0;
    setup.Get_keywords().Reset_all();

    // An empty folder would put every output at the file system's root.
    const std::string folder = setup.Get_output_folder();
    if (folder.empty())
    {
        AppendLog(process_text("message_no_output_folder").c_str());
        m_cancel = true;
        Finish();
        return TRUE;
    }
    CDirectory::mkdir_recursivly(folder.c_str());
    if (m_photos.empty())
    {
        AppendLog(process_message("message_complete", m_errors).c_str());
        Finish();
        return TRUE;
    }
    for (unsigned i = 0; i < m_job_count; ++i)
        StartNextFile();
    return TRUE;
}

void CDialogProcess::StartNextFile()
{
    if (m_next >= m_photos.size() || m_cancel)
        return;
    CThreadManager::Instance().Start_thread(Make_function_object(this, &CDialogProcess::ProcessFile, m_photos[m_next]));
    ++m_next;
    ++m_active;
}

void CDialogProcess::post(void (CDialogProcess::*member)(std::string), std::string text)
{
    CThread* ui = CThreadManager::Instance().Get_tls_thread()->Get_parent_thread();
    ui->call_func(new CAsyncFunction(Make_function_object(this, member, std::move(text))));
}

void CDialogProcess::post(void (CDialogProcess::*member)(void*))
{
    CThread* ui = CThreadManager::Instance().Get_tls_thread()->Get_parent_thread();
    ui->call_func(new CAsyncFunction(Make_function_object(this, member, static_cast<void*>(nullptr))));
}

void CDialogProcess::ProcessFile(std::string path)
{
    // Whatever fails, the photo ends with exactly one report.
    try
    {
        Magick::Image image;
        CImageLoader loader = CPallworthManager::Instance().CreateLoader(path.c_str());
        // A chain that starts by scaling down lets a JPEG be decoded smaller.
        const SReducedLoad reduced =
            Load_for_chain(loader, path.c_str(), m_filters.empty() ? nullptr : m_filters.front(), image);
        if (image.columns() == 0 || image.rows() == 0)
            return post(&CDialogProcess::OnFileDone,
                        process_message("message_open_file_error", path.c_str()));
        // The photo is still processed, but its result may lack what the file lost.
        if (Is_from_damaged_file(image))
            post(&CDialogProcess::OnFileNote, process_message("message_damaged_source", path.c_str()));
        if (m_cancel)
            return post(&CDialogProcess::OnFileCancelled);
        for (size_t i = 0; i < m_filters.size(); ++i)
        {
            try
            {
                if (i == 0 && reduced.Is_reduced())
                    CFilter::Apply_reduced(image, reduced.columns, reduced.rows);
                else
                    m_filters[i]->Apply(image);
            }
            catch (const std::exception&)
            {
                return post(&CDialogProcess::OnFileDone,
                            process_message("message_filter_error", path.c_str()));
            }
            post(&CDialogProcess::OnFilterDone);
            if (m_cancel)
                return post(&CDialogProcess::OnFileCancelled);
        }
        std::string note;
        const std::string output = claim_output_path(path, note);
        if (!note.empty())
            post(&CDialogProcess::OnFileNote, note);
        // The last moment a cancel can still keep the output from being written.
        if (m_cancel)
            return post(&CDialogProcess::OnFileCancelled);
        post(&CDialogProcess::OnFileDone, write_output(image, path, output));
    }
    catch (...)
    {
        post(&CDialogProcess::OnFileDone,
             process_message("message_write_file_error", path.c_str()));
    }
}

std::string CDialogProcess::claim_output_path(const std::string& source, std::string& note)
{
    CCriticalGuard guard(m_naming_lock);
    CDialogSetup& setup = CDialogSetup::Instance();
    const std::string wanted = setup.Get_output_path(source.c_str());
    setup.Get_keywords().Step_all();
    // Two photos of one run never end in one file, and no output replaces another photo of
    // the run before it was read.
    std::string output = wanted;
    for (unsigned n = 2; m_claimed.count(output) || (m_sources.count(output) && output != source); ++n)
        output = numbered(wanted, n);
    m_claimed.insert(output);
    if (output != wanted)
        note = process_message("message_output_renamed", source.c_str(), output.c_str());
    return output;
}

std::string CDialogProcess::write_output(Magick::Image& image, const std::string& source, const std::string& output)
{
    const std::string error = process_message("message_write_file_error", source.c_str());
    const std::string temporary = reserve_temporary(output);
    if (temporary.empty())
        return error;
    try
    {
        image.quiet(true);
        image.write(temporary);
    }
    catch (const std::exception&)
    {
        unlink(temporary.c_str());
        return error;
    }
    const bool replaces_source = same_file(source, output);
    if (rename(temporary.c_str(), output.c_str()) != 0)
    {
        unlink(temporary.c_str());
        return error;
    }
    struct stat status{};
    if (m_keep_dates && stat(source.c_str(), &status) == 0 && !replaces_source)
    {
        const timespec times[2] = {status.st_atim, status.st_mtim};
        utimensat(AT_FDCWD, output.c_str(), times, 0);
        chmod(output.c_str(), status.st_mode & 07777);
    }
    // A source that the output replaced is the only copy left.
    if (m_delete_source && !replaces_source)
        unlink(source.c_str());
    return "";
}

void CDialogProcess::OnFileDone(std::string error)
{
    --m_active;
    if (!error.empty())
    {
        AppendLog(error.c_str());
        ++m_errors;
    }
    ++m_done;
    m_progress.OffsetPos(1);
    UpdateProgressText();
    if (m_cancel && m_active == 0)
    {
        AppendLog(process_message("message_cancel", m_done, m_errors).c_str());
        Finish();
    }
    else if (static_cast<int>(m_done) < m_photo_rows && m_next < m_photos.size())
        StartNextFile();
    else if (m_active == 0)
    {
        AppendLog(process_message("message_complete", m_errors).c_str());
        Finish();
    }
}

void CDialogProcess::OnFilterDone(void*)
{
    m_progress.OffsetPos(1);
    UpdateProgressText();
}

void CDialogProcess::OnFileCancelled(void*)
{
    --m_active;
    m_progress.OffsetPos(1);
    UpdateProgressText();
    if (m_active == 0)
    {
        AppendLog(process_message("message_cancel", m_done, m_errors).c_str());
        Finish();
    }
}

void CDialogProcess::OnFileNote(std::string line)
{
    AppendLog(line.c_str());
}

void CDialogProcess::UpdateProgressText()
{
    int lower = 0, upper = 0;
    m_progress.GetRange(lower, upper);
    const int percent = upper > 0 ? static_cast<int>(static_cast<int64_t>(m_progress.GetPos()) * 100 / upper) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d%%", percent);
    m_percent.SetWindowTextA(text);
    std::snprintf(text, sizeof text, "%u/%d", m_done, m_photo_rows);
    m_count.SetWindowTextA(text);
}

void CDialogProcess::Time_out(CSimpleTimer*)
{
    const long long elapsed = now_seconds() - m_start_time;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld", elapsed / 60, elapsed % 60);
    m_elapsed.SetWindowTextA(text);
}

void CDialogProcess::AppendLog(const char* line)
{
    std::string text;
    m_log.GetWindowTextA(text);
    m_log.SetWindowTextA((text + line + "\r\n").c_str());
}

std::string CDialogProcess::Get_log() const
{
    std::string text;
    m_log.GetWindowTextA(text);
    return text;
}

void CDialogProcess::Finish()
{
    // The label shows the same time as the log's last line, not the last tick's.
    Time_out(&m_clock);
    AppendLog(process_message("message_time_elapsed", static_cast<long long>(now_seconds() - m_start_time))
                  .c_str());
    m_clock.Stop();
    m_finished = true;
    m_cancel_button.ShowWindow(SW_HIDE);
    m_ok.ShowWindow(SW_SHOW);
    m_log.SetSel(caret_end, caret_end);
    const std::string folder = CDialogSetup::Instance().Get_output_folder();
    if (CDialogSetup::Instance().Is_open_folder() && !folder.empty())
        open_in_file_manager(folder);
}

void CDialogProcess::OnCancel()
{
    if (m_finished)
    {
        EndDialog(IDCANCEL);
        return;
    }
    m_cancel = true;
    m_cancel_button.EnableWindow(FALSE);
}
