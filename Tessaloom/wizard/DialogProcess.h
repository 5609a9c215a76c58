// The batch run: a modal progress dialog that loads every photo of the photo step, applies
// the filter step's chain, names the result by the output setup and writes it, one job per
// photo on the framework's pooled threads, at most as many at a time as the machine has
// processors, sharing the run's memory (CMemoryBudget). Results come back to the UI thread
// through its queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageError.h"
#include "Tessaloom/formats/crashsafe/FileStamp.h"
#include "Tessaloom/formats/crashsafe/OutputCommit.h"
#include "Tessaloom/formats/crashsafe/RunFiles.h"
#include "Tessaloom/wizard/NameKeys.h"
#include "libzorvel/Utilities/Critical.h"
#include "libzorvel/Utilities/Timer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CFilter;
class CImageLibraryMemoryBound;
class CMemoryBudget;
namespace Magick
{
class Image;
}

class CDialogProcess : public CDialogEx, public ITimerCallback
{
public:
    explicit CDialogProcess(CWnd* parent = nullptr);
    ~CDialogProcess() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnCancel() override;
    void Time_out(CSimpleTimer* timer) override;

    void StartNextFile();
    // The per-photo pipeline, on a pooled thread.
    void ProcessFile(std::string path);
    // Queued back to the UI thread: one OnFileDone (error text, empty on success) or one
    // OnFileCancelled per started photo, one OnFilterDone per applied filter.
    void OnFileDone(std::string error);
    void OnFilterDone(void*);
    void OnFileCancelled(void*);
    // A log line that is no error (an output given another name).
    void OnFileNote(std::string line);
    // A log line the run's summary counts as a warning (a photo read with damage).
    void OnFileWarning(std::string line);

    void UpdateProgressText();
    void AppendLog(const char* line);
    void Finish();

    bool Is_finished() const { return m_finished; }
    std::string Get_log() const;
    // The job count of the run (after OnInitDialog).
    unsigned Get_job_count() const { return m_job_count; }
    // How many photos wait now for memory that others hold.
    unsigned Get_photos_waiting_for_memory() const;
    // The clock (seconds since 1970) the elapsed time is measured on; null for the real one.
    static void Set_clock_for_tests(int64_t (*now)());
    // How long a photo waits for a folder another run holds; 0 for the run's own wait.
    static void Set_hold_wait_for_tests(int ms);

private:
    // How a job ends: cancelled, or done with its error line ("" on success).
    struct SJobEnd
    {
        bool cancelled = false;
        std::string error;
    };
    struct SOutput
    {
        std::string path;
        std::string wanted;  // the path the output setup gave
        // Where the output is not at wanted, what has that name: a photo's (own or another's)
        // or another result's.
        SRunFileFound taken{};
        std::string taken_at{};  // where a commit found it
        bool settle_folder = false;  // the first output into its folder
    };
    // The output path of one photo, distinct from every output of this run and from every
    // photo's source but its own, and from that too unless the source goes; the same for
    // each file of a format written as several.
    SOutput claim_output_path(const std::string& source, bool source_goes);
    // The first name free from wanted on, as above; found: what a commit found at the name
    // claimed before, and where. Under the naming lock.
    SOutput claim_name(const std::string& wanted, const std::string& source, bool source_goes,
                       const SRunFileFound* found = nullptr, const std::string& found_at = "");
    // The line that says why the output is not at the name the setup gave; "" where it is.
    std::string renamed_line(const std::string& source, const SOutput& output);
    // How the commit into those folders waits for another run that works there.
    SHoldWait hold_wait(const std::string& output, const std::string& source, bool source_goes);
    // The photo's pipeline, holding its memory until it returns.
    SJobEnd process_photo(const std::string& path);
    void post(void (CDialogProcess::*member)(std::string), std::string text);
    void post(void (CDialogProcess::*member)(void*));
    // Writes the output and settles the source (COutputCommit): how the photo ends.
    SJobEnd write_output(Magick::Image& image, const std::string& source, const SFileStamp& read, SOutput output,
                         bool source_goes);
    // Settles what runs that ended early left in the output folder, the photos' folders and the
    // folders added whole, without waiting for another run that works there: the lines to log
    // (true for a warning); a photo put back in a folder added whole joins the run.
    void settle_at_start(const std::string& output_folder, std::vector<std::pair<std::string, bool>>& lines);
    // While held, the settings pages' controls answer the jobs' reads as they stood at the start.
    void hold_settings(bool hold);
    // The run's last line but its time: the photos done (when cancelled), the errors and the
    // warnings.
    std::string summary_line(bool cancelled) const;
    // The log line of a photo that failed: with the reason when there is one.
    static std::string failure_line(const char* key, const char* key_with_reason, const std::string& path,
                                    const SImageError& error);

    CStatic m_percent;
    CStatic m_elapsed;
    CProgressCtrl m_progress;
    CStatic m_count;
    CEdit m_log;
    CSimpleTimer m_clock;
    int64_t m_start_time = 0;
    std::vector<std::string> m_photos;  // the photo set, byte order
    size_t m_next = 0;
    unsigned m_done = 0;
    int m_errors = 0;
    int m_warnings = 0;
    int m_active = 0;
    // Read by the jobs on their threads.
    std::atomic<bool> m_cancel{false};
    bool m_finished = false;
    CButton m_ok;
    CButton m_cancel_button;
    CCritical m_naming_lock;
    unsigned m_job_count = 0;
    // Taken on the UI thread at the start: the chain and the options around the write.
    std::vector<CFilter*> m_filters;  // not owned: the filter step's chain, fixed during a run
    bool m_keep_dates = false;
    bool m_delete_source = false;
    bool m_holding_settings = false;
    // The run's memory, which the jobs' photos share; from the start of the run.
    std::unique_ptr<CMemoryBudget> m_budget;
    // The image library held to the run's memory while it runs.
    std::unique_ptr<CImageLibraryMemoryBound> m_library_bound;
    // The output format's, for what its encoder holds.
    std::string m_output_extension;
    // The photos as they were at the start, and the results as written: no output replaces one,
    // but a photo its own result where the photo goes.
    CRunFiles m_run_files;
    // Under the naming lock, but at the start: the keys of the photos' names and of those claimed.
    CNameKeys m_names;
    std::set<std::string> m_sources;
    std::set<std::string> m_claimed;
    std::set<std::string> m_tidied_folders;
    // Under the naming lock: folders another run was seen working in, and those it held past a
    // wait, where later photos do not wait again.
    std::set<std::string> m_waited_folders;
    std::set<std::string> m_held_folders;
};
