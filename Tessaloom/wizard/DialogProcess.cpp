#include "Tessaloom/wizard/DialogProcess.h"

#include <Magick++.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Tessaloom/formats/FileType.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/formats/crashsafe/AbandonedFiles.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/RunFiles.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/imagefilters/ReducedLoad.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/wizard/DialogAddFilter.h"
#include "Tessaloom/wizard/DialogSetup.h"
#include "Tessaloom/wizard/DialogStepAddFile.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "Tessaloom/wizard/MemoryBudget.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Directory.h"
#include "libzorvel/Utilities/FunctionObject.h"
#include "libzorvel/Utilities/SynchronizeFunction.h"
#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/FilePath.h"
#include "platform/base/HexText.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/UiLoop.h"

namespace
{
constexpr long clock_ms = 1000;
constexpr int caret_end = 65535;

int64_t (*clock_for_tests)() = nullptr;
int hold_wait_for_tests = 0;

std::string process_text(const char* key) { return CLanguageSection("process").Text(key); }

template <class... TValues>
std::string process_message(const char* key, TValues... values)
{
    return CLanguageSection("process").Format(key, values...);
}

int64_t now_seconds() { return clock_for_tests ? clock_for_tests() : static_cast<int64_t>(std::time(nullptr)); }

// "name.ext" -> "name_<n>.ext" (the extension is the last dot of the file name).
std::string numbered(const std::string& path, unsigned n)
{
    const std::string folder = Path_folder(path), name = Path_name(path);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return Join_path(folder, stem + "_" + std::to_string(n) + extension);
}

// The log's texts for the reasons a photo can fail: plain, and naming the file or folder the
// reason is about where it is not the photo.
struct SReasonText
{
    EImageError reason;
    const char* key;
    const char* key_about;
};
const SReasonText reason_texts[] = {
    {EImageError::not_found, "reason_not_found", "reason_not_found_about"},
    {EImageError::permission_denied, "reason_permission_denied", "reason_permission_denied_about"},
    {EImageError::name_too_long, "reason_name_too_long", "reason_name_too_long_about"},
    {EImageError::empty, "reason_empty", nullptr},
    {EImageError::not_an_image, "reason_not_an_image", nullptr},
    {EImageError::cut_short, "reason_cut_short", nullptr},
    {EImageError::damaged, "reason_damaged", nullptr},
    {EImageError::disk_full, "reason_disk_full", "reason_disk_full_about"},
    {EImageError::special_file, "reason_special_file", nullptr},
    {EImageError::cache_exhausted, "reason_cache_exhausted", nullptr},
    {EImageError::no_working_folder, "reason_no_working_folder", nullptr},
    {EImageError::held, nullptr, "reason_held"},
    {EImageError::name_refused, nullptr, "reason_name_refused"},
    {EImageError::folder_at_name, nullptr, "reason_folder_at_name"},
    {EImageError::in_the_way, nullptr, "reason_in_the_way"},
    {EImageError::changed, nullptr, "reason_changed"},
    {EImageError::aside_not_folder, nullptr, "reason_aside_not_folder"},
    {EImageError::aside_foreign, nullptr, "reason_aside_foreign"},
    {EImageError::aside_shared, nullptr, "reason_aside_shared"},
    {EImageError::other, "reason_other", "reason_other_about"},
};

constexpr uint64_t megabyte = 1024 * 1024;

// A name as the log shows it: a byte that would end a line or start another (a control
// character, or one of Unicode's line and paragraph separators or C1 controls) as '%' and its
// two hex digits, so that no name (a card's, an archive's, an older version's record's) makes
// a line of its own; and '%' itself so, so that no two names show alike.
std::string printable(const std::string& name)
{
    std::string out;
    for (size_t n = 0; n < name.size(); ++n)
    {
        const auto byte = static_cast<unsigned char>(name[n]);
        const auto next = n + 1 < name.size() ? static_cast<unsigned char>(name[n + 1]) : 0;
        const auto third = n + 2 < name.size() ? static_cast<unsigned char>(name[n + 2]) : 0;
        size_t escaped = byte < 0x20 || byte == 0x7F || byte == '%' ? 1 : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F)
            escaped = 2;
        else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9))
            escaped = 3;
        if (escaped == 0)
        {
            out += name[n];
            continue;
        }
        for (size_t k = 0; k < escaped; ++k)
        {
            out += '%';
            Append_hex(out, static_cast<unsigned char>(name[n + k]), EHexCase::upper);
        }
        n += escaped - 1;
    }
    return out;
}

// The names, each as the log shows it, one after another.
std::string printable_list(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list.append(list.empty() ? "" : ", ").append(printable(name));
    return list;
}

// The log line of a file left elsewhere than where it belongs, or put back by a clean-up: it
// names the file acted on.
std::string kept_line(const SKeptFile& kept)
{
    const std::string path = printable(kept.path), belongs = printable(kept.belongs), folder = printable(kept.folder);
    switch (kept.how)
    {
    case EKept::beside:
        return process_message("message_kept_beside", belongs.c_str(), path.c_str());
    case EKept::put_back:
        return process_message("message_put_back", path.c_str());
    case EKept::replaced_kept:
        return process_message("message_kept_replaced", belongs.c_str(), path.c_str());
    case EKept::source_put_back:
        return process_message("message_source_put_back", path.c_str());
    case EKept::source_kept:
        return process_message("message_source_kept", belongs.c_str(), path.c_str());
    case EKept::temporary_stays:
        return process_message("message_temporary_stays", path.c_str());
    case EKept::older_folder:
        return process_message("message_older_folder", path.c_str(), printable_list(kept.files).c_str(),
                               folder.c_str());
    case EKept::older_source:
        return process_message("message_older_source", path.c_str(), belongs.c_str(), folder.c_str());
    case EKept::older_source_gone:
        return process_message("message_older_source_gone", belongs.c_str(), path.c_str(), folder.c_str());
    case EKept::result_gone:
        return process_message("message_result_gone", path.c_str(), belongs.c_str());
    case EKept::replaced_stays:
        return process_message("message_replaced_stays", belongs.c_str(), path.c_str());
    case EKept::older_aside:
        return process_message("message_older_aside", path.c_str(), belongs.c_str());
    case EKept::source_stays:
        break;
    }
    return process_message("message_source_stays", path.c_str());
}

// A file left elsewhere than where it belongs asks for a look (a warning); one where it
// belongs, or gone as the user asked, is only told.
bool asks_for_a_look(EKept how)
{
    return how != EKept::put_back && how != EKept::source_put_back && how != EKept::source_stays;
}

std::string reason_text(const SImageError& error)
{
    if (error.kind == EImageError::too_large || error.kind == EImageError::result_too_large)
    {
        const unsigned megabytes = static_cast<unsigned>(std::min<uint64_t>(error.memory_limit / megabyte, UINT_MAX));
        if (error.columns == 0)
            return process_message("reason_file_too_large", megabytes);
        return process_message(error.kind == EImageError::too_large ? "reason_too_large" : "reason_result_too_large",
                               static_cast<unsigned>(std::min<size_t>(error.columns, UINT_MAX)),
                               static_cast<unsigned>(std::min<size_t>(error.rows, UINT_MAX)), megabytes);
    }
    for (const SReasonText& text : reason_texts)
        if (text.reason == error.kind)
        {
            if (text.key_about && (!error.about.empty() || !text.key))
                return process_message(text.key_about, printable(error.about).c_str());
            return process_text(text.key);
        }
    return std::string();
}
}

CDialogProcess::CDialogProcess(CWnd* parent) : CDialogEx(IDD_DIALOG_PROCESS, parent), m_clock(this) {}

CDialogProcess::~CDialogProcess()
{
    hold_settings(false);
    m_clock.Stop();
}

void CDialogProcess::Set_clock_for_tests(int64_t (*now)())
{
    clock_for_tests = now;
}

void CDialogProcess::Set_hold_wait_for_tests(int ms)
{
    hold_wait_for_tests = ms;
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
    // A photo the run refuses is left alone: neither stamped nor keyed, nor its folder settled.
    std::vector<std::string> refused;
    m_photos = CDialogStepAddFile::Instance().Get_run_photos(&refused);
    m_delete_source = setup.Is_delete_source();
    // An empty folder would put every output at the file system's root; one whose path holds a
    // backslash would reach the system as another folder. A run with either touches nothing, nor
    // one whose every photo is refused.
    const std::string folder = setup.Get_output_folder();
    const bool folder_refused = folder.empty() || Path_holds_backslash(folder);
    const bool goes_on = !folder_refused && !(m_photos.empty() && !refused.empty());
    // What a run that ended early left is settled before the photos are counted: a photo it had
    // moved aside is back, and in the run where its folder was added whole.
    std::vector<std::pair<std::string, bool>> settled;
    if (goes_on)
    {
        CDirectory::mkdir_recursivly(folder.c_str());
        settle_at_start(folder, settled);
    }
    for (const std::string& photo : m_photos)
    {
        m_sources.insert(m_names.Key(photo));
        m_run_files.Insert_photo(photo);
    }
    m_filters = CDialogAddFilter::Instance().Get_filters();
    m_keep_dates = setup.Is_keep_dates();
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
    // What the process holds already and a reserve beside the photos are kept back; the rest
    // is one budget that the photos at work share, each taking what it holds at its most, so
    // that a large photo may use what small ones leave. The image library keeps its pixels
    // within it, any one image too, and puts on its bounded disk what does not fit.
    // At least a byte: no memory left refuses every photo (0 would be the machine's memory).
    const uint64_t run_memory = std::max<uint64_t>(Get_run_memory(m_job_count), 1);
    m_budget = std::make_unique<CMemoryBudget>(run_memory);
    m_library_bound = std::make_unique<CImageLibraryMemoryBound>(run_memory, run_memory);
    const CFileType* output_type = setup.Get_output_type();
    m_output_extension = output_type ? output_type->Get_primary_extension() : "";
    // The disk the image library may fill with pixels, as free as it is now.
    Bound_disk_cache();
    AppendLog(process_message("message_thread_count", m_job_count).c_str());

    m_start_time = now_seconds();
    m_clock.Start(clock_ms, true);
    Time_out(&m_clock);
    UpdateProgressText();
    m_next = 0;
    setup.Get_keywords().Reset_all();

    // Each photo refused ends here, with its line and as an error.
    for (const std::string& photo : refused)
    {
        AppendLog(process_message("message_open_file_reason", printable(photo).c_str(),
                                  process_text("reason_backslash").c_str())
                      .c_str());
        ++m_errors;
    }
    // With every photo refused nothing is written, and next to the originals there is no folder.
    if (m_photos.empty() && !refused.empty())
    {
        AppendLog(summary_line(false).c_str());
        Finish();
        return TRUE;
    }
    if (folder_refused)
    {
        AppendLog(folder.empty()
                      ? process_text("message_no_output_folder").c_str()
                      : process_message("message_output_folder_backslash", printable(folder).c_str()).c_str());
        m_cancel = true;
        Finish();
        return TRUE;
    }
    for (const auto& [line, warning] : settled)
        warning ? OnFileWarning(line) : OnFileNote(line);
    if (m_photos.empty())
    {
        AppendLog(process_message("message_complete", m_errors).c_str());
        Finish();
        return TRUE;
    }
    hold_settings(true);
    for (unsigned i = 0; i < m_job_count; ++i)
        StartNextFile();
    return TRUE;
}

void CDialogProcess::hold_settings(bool hold)
{
    if (hold == m_holding_settings)
        return;
    m_holding_settings = hold;
    // The jobs read the chain's and the setup's settings as they stood when the run started,
    // without a round trip to the UI thread for every photo.
    std::vector<HWND> pages = {CDialogSetup::Instance().GetSafeHwnd()};
    for (CFilter* filter : m_filters)
        pages.push_back(filter->GetSafeHwnd());
    for (HWND page : pages)
        hold ? Ui_hold_reads(page) : Ui_release_reads(page);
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
    // Whatever fails, the photo ends with exactly one report, and only once it holds nothing:
    // the dialog may be gone as soon as the last one is in.
    SJobEnd end;
    try
    {
        end = process_photo(path);
    }
    catch (...)
    {
        end = {false, process_message("message_write_file_error", printable(path).c_str())};
    }
    if (end.cancelled)
        post(&CDialogProcess::OnFileCancelled);
    else
        post(&CDialogProcess::OnFileDone, end.error);
}

CDialogProcess::SJobEnd CDialogProcess::process_photo(const std::string& path)
{
    const SJobEnd cancelled{true, ""};
    // Photos wait for the run's memory in their order in the run.
    CMemoryReservation memory(*m_budget,
                              static_cast<size_t>(std::lower_bound(m_photos.begin(), m_photos.end(), path) - m_photos.begin()));
    Magick::Image image;  // goes before its memory is given back
    CImageLoader loader = CPallworthManager::Instance().CreateLoader(path.c_str());
    // What the photo holds at its most, with what its chain and encoder hold, is taken from the
    // run's memory before it is decoded, waiting while the other photos hold too much of it.
    loader.GetCore()->Set_memory_limit(m_budget->Get_total());
    loader.GetCore()->Set_memory_gate(
        [&memory](uint64_t bytes, bool wait) { return memory.Hold(bytes, wait) == EMemoryGrant::granted; });
    // Only a source that may go needs telling apart from a rewrite the times miss.
    loader.GetCore()->Set_source_may_go(m_delete_source);
    // A chain that starts by scaling down lets a JPEG be decoded smaller.
    const SReducedLoad reduced = Load_for_chain(loader, path.c_str(), m_filters, m_output_extension, image);
    if (image.columns() == 0 || image.rows() == 0)
    {
        if (memory.Is_cancelled())
            return cancelled;
        return {false, failure_line("message_open_file_error", "message_open_file_reason", path,
                                    loader.GetCore()->Get_error())};
    }
    // What was read: only that file may go, or be written over, once the photo is done.
    const SFileStamp read = loader.GetCore()->Get_source_stamp();
    // The photo is still processed, but its result may lack what the file lost: the source
    // holds the rest, and stays.
    const bool damaged = Is_from_damaged_file(image);
    const bool source_goes = m_delete_source && !damaged;
    if (damaged)
        post(&CDialogProcess::OnFileWarning,
             process_message(m_delete_source ? "message_damaged_source_kept" : "message_damaged_source",
                             printable(path).c_str()));
    if (m_cancel)
        return cancelled;
    for (size_t i = 0; i < m_filters.size(); ++i)
    {
        try
        {
            if (i == 0 && reduced.Is_reduced())
                CFilter::Apply_reduced(image, reduced.columns, reduced.rows);
            else
                m_filters[i]->Apply(image);
        }
        catch (const std::exception& exception)
        {
            const bool no_room = dynamic_cast<const Magick::ErrorResourceLimit*>(&exception) ||
                                 dynamic_cast<const Magick::ErrorCache*>(&exception);
            return {false, failure_line("message_filter_error", "message_filter_reason", path,
                                        SImageError{no_room ? EImageError::cache_exhausted : EImageError::none})};
        }
        post(&CDialogProcess::OnFilterDone);
        if (m_cancel)
            return cancelled;
    }
    const SOutput output = claim_output_path(path, source_goes);
    // The last moment a cancel can still keep the output from being written.
    if (m_cancel)
        return cancelled;
    return write_output(image, path, read, output, source_goes);
}

void CDialogProcess::settle_at_start(const std::string& output_folder, std::vector<std::pair<std::string, bool>>& lines)
{
    // The output's folder, the photos' folders, and the folders added whole: one of those may hold
    // no photo any more, where a killed run had deleted all but the one it left aside.
    const std::set<std::string>& added = CDialogStepAddFile::Instance().Get_folders();
    std::vector<std::string> folders = {output_folder};
    for (const std::string& photo : m_photos)
        folders.push_back(Path_folder_or_current(photo));
    folders.insert(folders.end(), added.begin(), added.end());
    std::set<std::string> photos(m_photos.begin(), m_photos.end()), held;
    for (const std::string& folder : folders)
    {
        if (m_tidied_folders.count(folder) != 0)
            continue;
        std::vector<SKeptFile> kept;
        // Not waited for: the window stays live. A folder another run works in is settled by a
        // commit of this run into it, or by a later run.
        SHoldWait no_wait;
        no_wait.ms = 0;
        if (Settle_abandoned(folder, no_wait, kept) == EBUSY)
        {
            if (held.insert(folder).second)
                lines.push_back({process_message("message_folder_held", printable(folder).c_str()), false});
            continue;
        }
        m_tidied_folders.insert(folder);
        for (const SKeptFile& file : kept)
        {
            lines.push_back({kept_line(file), asks_for_a_look(file.how)});
            if (file.how != EKept::source_put_back || photos.count(file.path) != 0)
                continue;
            // Back where its folder was added whole: the user chose that folder's photos.
            if (added.count(Path_folder(file.path)) != 0 && !Path_holds_backslash(file.path))
            {
                m_photos.push_back(file.path);
                photos.insert(file.path);
            }
            else
                lines.push_back({process_message("message_put_back_not_in_run", printable(file.path).c_str()), false});
        }
    }
    std::sort(m_photos.begin(), m_photos.end());
}

CDialogProcess::SOutput CDialogProcess::claim_output_path(const std::string& source, bool source_goes)
{
    CCriticalGuard guard(m_naming_lock);
    CDialogSetup& setup = CDialogSetup::Instance();
    const std::string wanted = setup.Get_output_path(source.c_str());
    setup.Get_keywords().Step_all();
    SOutput output = claim_name(wanted, source, source_goes);
    // What a run that ended early left goes at the first output into its folder, if not before.
    output.settle_folder = m_tidied_folders.insert(Path_folder_or_current(wanted)).second;
    return output;
}

CDialogProcess::SOutput CDialogProcess::claim_name(const std::string& wanted, const std::string& source,
                                                   bool source_goes, const SRunFileFound* found,
                                                   const std::string& found_at)
{
    // Two photos of one run never end in one file, and no output replaces another photo of
    // the run, nor its own unless the source goes, however the paths spell them, as far as the
    // keys tell; the commit tells the rest by what it finds. A format written as several files
    // claims each of them.
    const std::string source_key = m_names.Key(source);
    SOutput output{wanted, wanted};
    if (found)
    {
        output.taken = *found;
        output.taken_at = found_at;
    }
    for (unsigned n = 2;; ++n)
    {
        bool free = true;
        for (const std::string& file : COutputCommit::Files(output.path))
        {
            const std::string key = m_names.Key(file);
            const bool claimed = m_claimed.count(key) != 0;
            const bool photo = key == source_key ? !source_goes : m_sources.count(key) != 0;
            // What has the name the setup gave, where no commit said.
            if (free && output.path == wanted && !found && (claimed || photo))
                output.taken = {claimed ? ERunFile::result : ERunFile::photo, key == source_key ? source : ""};
            free = free && !claimed && !photo;
        }
        if (free)
            break;
        output.path = numbered(wanted, n);
    }
    for (const std::string& file : COutputCommit::Files(output.path))
        m_claimed.insert(m_names.Key(file));
    return output;
}

std::string CDialogProcess::renamed_line(const std::string& source, const SOutput& output)
{
    if (output.path == output.wanted)
        return "";
    const std::string shown_source = printable(source), shown_output = printable(output.path);
    switch (output.taken.kind)
    {
    case ERunFile::photo:
        // The original is kept where the name was its own, however the commit found it so.
        if (output.taken.path == source)
            return process_message("message_output_keeps_original", shown_source.c_str(), shown_output.c_str());
        break;
    case ERunFile::result:
        return process_message("message_output_renamed_result", shown_source.c_str(), shown_output.c_str());
    case ERunFile::unsure:
        return process_message("message_output_renamed_unsure", shown_source.c_str(), shown_output.c_str(),
                               printable(output.taken_at).c_str());
    case ERunFile::none:
        break;
    }
    return process_message("message_output_renamed", shown_source.c_str(), shown_output.c_str());
}

SHoldWait CDialogProcess::hold_wait(const std::string& output, const std::string& source, bool source_goes)
{
    SHoldWait wait;
    wait.cancel = &m_cancel;
    if (hold_wait_for_tests > 0)
        wait.ms = hold_wait_for_tests;
    {
        // A folder another run held past a wait is not waited for again: its photos end at once,
        // unless that run let it go since.
        CCriticalGuard guard(m_naming_lock);
        for (const std::string& folder : {Path_folder_or_current(output), Path_folder_or_current(source)})
            if ((folder != Path_folder_or_current(source) || source_goes) && m_held_folders.count(folder) != 0)
                wait.ms = 0;
    }
    wait.waiting = [this](const std::string& folder) {
        CCriticalGuard guard(m_naming_lock);
        if (m_waited_folders.insert(folder).second)
            post(&CDialogProcess::OnFileNote, process_message("message_waiting_for_folder", printable(folder).c_str()));
    };
    return wait;
}

std::string CDialogProcess::failure_line(const char* key, const char* key_with_reason, const std::string& path,
                                         const SImageError& error)
{
    const std::string reason = reason_text(error), shown = printable(path);
    return reason.empty() ? process_message(key, shown.c_str())
                          : process_message(key_with_reason, shown.c_str(), reason.c_str());
}

CDialogProcess::SJobEnd CDialogProcess::write_output(Magick::Image& image, const std::string& source,
                                                     const SFileStamp& read, SOutput output, bool source_goes)
{
    SOutputResult result;
    for (;;)
    {
        SOutputPlan plan;
        plan.path = output.path;
        plan.source = source;
        plan.read = read;
        plan.source_goes = source_goes;
        plan.keep_dates = m_keep_dates;
        plan.files = &m_run_files;
        plan.settle_folder = output.settle_folder;
        plan.wait = hold_wait(output.path, source, source_goes);
        result = COutputCommit(std::move(plan)).Write(image);
        // A source that could not be deleted is only told; a file kept elsewhere, or a temporary
        // folder left behind, asks for a look.
        for (const SKeptFile& kept : result.kept)
            post(asks_for_a_look(kept.how) ? &CDialogProcess::OnFileWarning : &CDialogProcess::OnFileNote,
                 kept_line(kept));
        if (result.end != EOutputEnd::run_file_at_name)
            break;
        // A photo or a result of the run lies at that name: both stay, the result named anew.
        CCriticalGuard guard(m_naming_lock);
        output = claim_name(output.wanted, source, source_goes, &result.found, result.at);
    }
    switch (result.end)
    {
    case EOutputEnd::written:
    {
        // Told once it is so.
        const std::string renamed = renamed_line(source, output);
        if (!renamed.empty())
            post(&CDialogProcess::OnFileNote, renamed);
        return {false, ""};
    }
    case EOutputEnd::done_by_another:
        post(&CDialogProcess::OnFileNote,
             process_message("message_done_by_another", printable(source).c_str(), printable(source).c_str()));
        return {false, ""};
    case EOutputEnd::cancelled:
        return {true, ""};
    case EOutputEnd::source_changed:
        return {false, process_message("message_source_changed", printable(source).c_str())};
    case EOutputEnd::failed:
    case EOutputEnd::run_file_at_name:
        break;
    }
    if (result.error.kind == EImageError::held)
    {
        CCriticalGuard guard(m_naming_lock);
        m_held_folders.insert(result.error.about);
    }
    return {false, failure_line("message_write_file_error", "message_write_file_reason", source, result.error)};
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
        AppendLog(summary_line(true).c_str());
        Finish();
    }
    else if (m_next < m_photos.size())
        StartNextFile();
    else if (m_active == 0)
    {
        AppendLog(summary_line(false).c_str());
        Finish();
    }
}

std::string CDialogProcess::summary_line(bool cancelled) const
{
    // Warnings only where there are any: the lines of a run without them read as they always did.
    if (cancelled)
        return m_warnings == 0 ? process_message("message_cancel", m_done, m_errors)
                               : process_message("message_cancel_warnings", m_done, m_errors, m_warnings);
    return m_warnings == 0 ? process_message("message_complete", m_errors)
                           : process_message("message_complete_warnings", m_errors, m_warnings);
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
        AppendLog(summary_line(true).c_str());
        Finish();
    }
}

void CDialogProcess::OnFileNote(std::string line)
{
    AppendLog(line.c_str());
}

void CDialogProcess::OnFileWarning(std::string line)
{
    AppendLog(line.c_str());
    ++m_warnings;
}

void CDialogProcess::UpdateProgressText()
{
    int lower = 0, upper = 0;
    m_progress.GetRange(lower, upper);
    const int percent = upper > 0 ? static_cast<int>(static_cast<int64_t>(m_progress.GetPos()) * 100 / upper) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%d%%", percent);
    m_percent.SetWindowTextA(text);
    // Counted against the photos the run took, which it starts and ends on: not the list's rows.
    const int photo_count = static_cast<int>(m_photos.size());
    // Photos that wait for the memory of those at work would otherwise look like a run that hangs.
    if (const unsigned waiting = Get_photos_waiting_for_memory())
        m_count.SetWindowTextA(process_message("message_count_waiting_for_memory", m_done, photo_count, waiting).c_str());
    else
    {
        std::snprintf(text, sizeof text, "%u/%d", m_done, photo_count);
        m_count.SetWindowTextA(text);
    }
}

void CDialogProcess::Time_out(CSimpleTimer*)
{
    const long long elapsed = now_seconds() - m_start_time;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld", elapsed / 60, elapsed % 60);
    m_elapsed.SetWindowTextA(text);
    // A photo starts or stops waiting for memory on its job's thread: the clock's tick tells it.
    UpdateProgressText();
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
    hold_settings(false);
    m_library_bound.reset();
    m_finished = true;
    m_cancel_button.ShowWindow(SW_HIDE);
    m_ok.ShowWindow(SW_SHOW);
    m_log.SetSel(caret_end, caret_end);
    const std::string folder = CDialogSetup::Instance().Get_output_folder();
    if (CDialogSetup::Instance().Is_open_folder() && !folder.empty())
        ShellExecuteA(m_hWnd, "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CDialogProcess::OnCancel()
{
    if (m_finished)
    {
        EndDialog(IDCANCEL);
        return;
    }
    m_cancel = true;
    // A photo that waits for memory stops waiting.
    if (m_budget)
        m_budget->Cancel();
    m_cancel_button.EnableWindow(FALSE);
}

unsigned CDialogProcess::Get_photos_waiting_for_memory() const
{
    return m_budget ? m_budget->Get_waiting() : 0;
}
