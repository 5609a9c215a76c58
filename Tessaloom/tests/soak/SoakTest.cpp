// A thousand photos through the real run dialog, with faults: JPEG, PNG, TIFF, WebP and raw
// photos made from ImageMagick's built-in rose photo and fractal pictures, 5 % unreadable
// (truncated, empty, a JPEG named as raw, a folder named like a photo, a file removed once
// the run started), 1 % of 100 megapixels, names with spaces, Unicode and leading dashes;
// a five-filter chain into BMP with a counter. Each run is checked the same way: every
// source is still there or has a complete, readable output; every failure has exactly one
// line in the log; no partial output lies under a final name, and no temporary stays that
// the log does not name; resident memory does not grow from photo to photo.
//
// Faults: the output folder's disk fills up (a 2 MiB tmpfs mounted over it, which needs the
// right to mount: root, or a user namespace that scripts/soak opens), a cancel at a random
// moment, the output folder made read-only mid-run. Root ignores a folder's mode, so the
// program drops the capabilities that let it (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) before
// anything starts a thread. Run by scripts/soak (label soak, not in the default run).
//
// Reduced (TESSALOOM_SOAK_REDUCED=1, as scripts/test and scripts/sanitize run it): 150 photos
// of the same mix, the clean run and the read-only folder only, and resident memory held only
// below its cap (under a sanitizer a cap that takes its allocator's own in, see
// resident_cap_kib; none under ThreadSanitizer).
#include <linux/capability.h>
#include <malloc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <Magick++.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string_view>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/FormatsTestSupport.h"
#include "Tessaloom/tests/gui/RunSetupSupport.h"
#include "Tessaloom/wizard/DialogProcess.h"
#include "platform/base/Process.h"
#include "libzorvel/tests/SanitizerBuild.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char* temporary_prefix = ".tessaloom-";

bool is_reduced()
{
    const char* reduced = getenv("TESSALOOM_SOAK_REDUCED");
    return reduced && std::string(reduced) == "1";
}

// The photos of a run: the same mix either way.
const int photo_count = is_reduced() ? 150 : 1000;
// Resident memory is sampled four times a tenth of the run, whatever its size.
const int sample_every = std::max(1, photo_count / 40);

// The sanitizer the program was built with, if any.
enum class ESanitizer
{
    none,
    address,
    thread,
};
constexpr ESanitizer sanitizer = address_sanitizer_build ? ESanitizer::address
                                 : thread_sanitizer_build  ? ESanitizer::thread
                                                           : ESanitizer::none;

// What the late run's resident memory is held below, in KiB: 512 MiB, and under a sanitizer
// what its allocator keeps beside that. AddressSanitizer keeps freed blocks back in its
// quarantine (quarantine_size_mb of ASAN_OPTIONS, 256 MiB unless set), out of malloc_trim's
// reach, and an eighth of all it holds as shadow: the cap takes both. Under ThreadSanitizer
// the shadow of every address the run ever touched stays, so resident memory says nothing of
// what the run still holds and is not checked (0); its leaks go unchecked there too, while
// LeakSanitizer reports them under AddressSanitizer.
long resident_cap_kib()
{
    constexpr long cap = 512 * 1024;
    if (sanitizer == ESanitizer::none)
        return cap;
    if (sanitizer == ESanitizer::thread)
        return 0;
    long quarantine_mib = 256;
    const char* options = getenv("ASAN_OPTIONS");
    if (const char* at = options ? std::strstr(options, "quarantine_size_mb=") : nullptr)
        quarantine_mib = std::strtol(at + std::strlen("quarantine_size_mb="), nullptr, 10);
    const long held = cap + std::max(0L, quarantine_mib) * 1024;
    return held + held / 8;
}

// How many lines of the log name the photo as the one they are about: the path ends the line
// or comes before the reason. A path that another one only begins with is not counted.
size_t lines_naming(const std::string& log, const std::string& path)
{
    size_t lines = 0;
    for (size_t start = 0; start < log.size();)
    {
        size_t end = log.find("\r\n", start);
        if (end == std::string::npos)
            end = log.size();
        const std::string_view line(log.data() + start, end - start);
        for (size_t at = line.find(path); at != std::string_view::npos; at = line.find(path, at + 1))
        {
            const size_t after = at + path.size();
            if (after == line.size() || line.compare(after, 2, ": ") == 0)
            {
                ++lines;
                break;
            }
        }
        start = end + 2;
    }
    return lines;
}

enum class EKind
{
    readable,
    unreadable,
    removed,  // readable when added, removed once the run started
};

struct SPhoto
{
    std::string path;
    std::string stem;  // the name without its extension: the outputs are "<stem>-<counter>.bmp"
    EKind kind;
};

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Resident memory of the process, in KiB.
long resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The source photos, made once per process and linked into each run's folder (a hard link
// that a run deletes leaves the others).
class CSources
{
public:
    static CSources& Get()
    {
        static CSources sources;
        return sources;
    }
    std::string operator[](const std::string& name) const { return m_folder / name; }

private:
    CSources()
    {
        Initialize_image_library();
        Magick::Image rose("rose:");
        rose.resize(Magick::Geometry("400x262!"));
        rose.quality(88);
        rose.write(m_folder / "rose.jpg");
        Magick::Image plasma(Magick::Geometry(320, 240), Magick::Color("black"));
        plasma.read("plasma:fractal");
        plasma.write(m_folder / "plasma.png");
        Magick::Image wide = rose;
        wide.rotate(90);
        wide.write(m_folder / "rose.tif");
        plasma.write(m_folder / "plasma.webp");
        // Bytes that LibRaw takes for the sensor dump of a small industrial camera.
        std::string dump(786432, '\0');
        for (size_t i = 0; i < dump.size(); ++i)
            dump[i] = static_cast<char>(i * 7 + (i >> 10));
        write_bytes(m_folder / "sensor.raw", dump);
        // 100 megapixels: a gradient keeps the file small while decoding it takes the memory.
        Magick::Image huge;
        huge.size(Magick::Geometry(10000, 10000));  // no white picture of that size first
        huge.read("gradient:navy-orange");
        huge.quality(60);
        huge.write(m_folder / "huge.jpg");
        // A JPEG cut short still decodes (the rest grey), so the truncated photo is a PNG.
        const std::string png = read_bytes(m_folder / "plasma.png");
        write_bytes(m_folder / "truncated.png", png.substr(0, png.size() / 3));
        write_bytes(m_folder / "empty.png", "");
    }

    CTempFolder m_folder;
};

class Soak : public CRunSetupTest
{
protected:
    void SetUp() override
    {
        CRunSetupTest::SetUp();
        Open_run_window();
        Set_process_runner_for_tests([](const SProcessStart&) { return true; });  // no file manager
        m_output = m_folder / "out";
        fs::create_directories(m_output);
        Set_text(IDC_EDIT_OUTPUT_FOLDER, m_output.c_str());
        Set_text(IDC_EDIT_NAME_MIDDLE, "[Filename]-[Counter]");
        Select_format("bmp");
        Add_filter("resize", {{"resize_by", "0"}, {"width", "160"}, {"height", "120"}, {"maintain_ratio", "f"}});
        Add_filter("flip");
        Add_filter("rotate");
        Add_filter("roll");
        Add_filter("crop");
        const char* seed = getenv("TESSALOOM_SOAK_SEED");
        m_seed = seed ? static_cast<unsigned>(strtoul(seed, nullptr, 10)) : std::random_device()();
        m_random.seed(m_seed);
        Make_photos();
    }

    void TearDown() override
    {
        m_run.reset();
        chmod(m_output.c_str(), 0755);
        if (m_mounted)
            umount2(m_output.c_str(), MNT_DETACH);
        Set_process_runner_for_tests(nullptr);
        CRunSetupTest::TearDown();
    }

    // The thousand photos: one in a hundred huge, five unreadable, the rest in five formats.
    void Make_photos()
    {
        const fs::path folder = m_folder / "photos";
        fs::create_directories(folder);
        const CSources& sources = CSources::Get();
        const char* const prefixes[] = {"photo ", "фото-", "-dash ", "plain", "Ünïcødé 写真 "};
        const char* const readable[][2] = {
            {"rose.jpg", ".jpg"}, {"plasma.png", ".png"}, {"rose.tif", ".tif"}, {"plasma.webp", ".webp"},
            {"sensor.raw", ".raw"}};
        for (int i = 0; i < photo_count; ++i)
        {
            char number[16];
            snprintf(number, sizeof number, "%04d", i);
            const std::string stem = std::string(prefixes[i % 5]) + number;
            SPhoto photo{"", stem, EKind::readable};
            std::string source, extension;
            switch (i % 100)
            {
            case 50:
                source = "huge.jpg", extension = ".jpg";
                break;
            case 11:
                source = "truncated.png", extension = ".png", photo.kind = EKind::unreadable;
                break;
            case 31:
                source = "empty.png", extension = ".png", photo.kind = EKind::unreadable;
                break;
            case 51:
                source = "rose.jpg", extension = ".nef", photo.kind = EKind::unreadable;  // wrong extension
                break;
            case 71:
                extension = ".jpg", photo.kind = EKind::unreadable;  // a folder named like a photo
                break;
            case 91:
                source = "rose.jpg", extension = ".png", photo.kind = EKind::removed;
                break;
            default:
                source = readable[i % 5][0], extension = readable[i % 5][1];
            }
            photo.path = (folder / (stem + extension)).string();
            if (source.empty())
                fs::create_directory(photo.path);
            else
                fs::create_hard_link(sources[source], photo.path);
            CDialogStepAddFile::Instance().Add_path(folder.c_str(), (stem + extension).c_str());
            m_photos.push_back(photo);
        }
    }

    // Mounts a small tmpfs over the output folder, so that it fills up mid-run; false when
    // this process may not mount.
    bool Mount_small_disk()
    {
        if (mount("tessaloom-soak", m_output.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0)
            return false;
        m_mounted = true;
        return true;
    }

    int Done_count() const
    {
        std::string count;
        m_run->GetDlgItem(IDC_STATIC_COUNT)->GetWindowTextA(count);
        return atoi(count.c_str());
    }

    // Runs the dialog modeless until it finishes, calling the fault once the given number of
    // photos is done; samples resident memory on the way. The log.
    std::string Run(int fault_at = -1, const std::function<void()>& fault = {})
    {
        m_run = std::make_unique<CDialogProcess>(&CPallworthDlg::Instance());
        EXPECT_TRUE(m_run->Create(IDD_DIALOG_PROCESS, &CPallworthDlg::Instance()));
        m_run->ShowWindow(SW_SHOW);
        // Gone once the run started: its photo is asked for after it was listed.
        for (const SPhoto& photo : m_photos)
            if (photo.kind == EKind::removed)
                fs::remove(photo.path);
        bool faulted = false;
        int sampled_at = 0;
        m_lowest_by_tenth.assign(10, LONG_MAX);
        const bool finished = Ui_test_run_until(
            [&] {
                const int done = Done_count();
                if (!faulted && fault && done >= fault_at)
                {
                    faulted = true;
                    fault();
                }
                // Memory the photos' jobs freed goes back first, so that what stays resident
                // is what is still in use.
                if (done >= sampled_at + sample_every)
                {
                    sampled_at = done;
                    malloc_trim(0);
                    long& lowest = m_lowest_by_tenth[std::min(9, done * 10 / photo_count)];
                    lowest = std::min(lowest, resident_kib());
                }
                return m_run->Is_finished();
            },
            30 * 60 * 1000);
        EXPECT_TRUE(finished) << "seed " << m_seed;
        return m_run->Get_log();
    }

    // What holds after any run: see the file's head.
    void Check_run(const std::string& log, bool delete_source, bool cancelled)
    {
        SCOPED_TRACE("seed " + std::to_string(m_seed));
        // The outputs by stem; none partial, none left under a temporary name. A temporary
        // folder the run could not remove (its folder made read-only) is named in the log.
        std::map<std::string, std::vector<std::string>> outputs;
        uintmax_t output_bytes = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_output))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind(temporary_prefix, 0) == 0)
            {
                EXPECT_EQ(lines_naming(log, entry.path().string()), 1u) << "temporary left untold: " << name;
                continue;
            }
            const size_t dash = name.rfind('-');
            ASSERT_NE(dash, std::string::npos) << name;
            EXPECT_EQ(entry.path().extension(), ".bmp") << name;
            outputs[name.substr(0, dash)].push_back(entry.path().string());
            output_bytes += entry.file_size();
            Magick::Image image;
            EXPECT_NO_THROW(image.read(entry.path().string())) << "partial output " << name;
            EXPECT_TRUE(image.columns() > 0 && image.rows() > 0) << name;
        }

        size_t error_lines = 0;
        for (const SPhoto& photo : m_photos)
        {
            SCOPED_TRACE(photo.path);
            const size_t lines = lines_naming(log, photo.path);
            const auto found = outputs.find(photo.stem);
            const size_t written = found == outputs.end() ? 0 : found->second.size();
            EXPECT_LE(written, 1u);
            error_lines += lines;
            if (photo.kind != EKind::readable)
            {
                EXPECT_EQ(written, 0u);
                // Photos a cancel kept from starting have no line.
                EXPECT_EQ(lines, cancelled ? std::min<size_t>(lines, 1) : 1u) << log;
                if (photo.kind == EKind::unreadable)
                {
                    EXPECT_TRUE(fs::exists(photo.path));
                }
                continue;
            }
            // Either its output or one line telling why not (or, cancelled, neither).
            EXPECT_EQ(written + lines, cancelled ? std::min<size_t>(written + lines, 1) : 1u) << log.substr(0, 2000);
            if (!fs::exists(photo.path))
            {
                EXPECT_TRUE(delete_source && written == 1) << "source lost without its output";
            }
            else if (delete_source)
            {
                EXPECT_EQ(written, 0u) << "output written but the source kept";
            }
        }
        // The totals the log ends with count the same failures.
        int errors = -1;
        unsigned done = 0;
        const size_t total = log.find(cancelled ? "Cancelled. " : "Done. Errors: ");
        ASSERT_NE(total, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        if (cancelled)
            ASSERT_EQ(std::sscanf(log.c_str() + total, "Cancelled. Photos done: %u, errors: %d", &done, &errors), 2);
        else
            ASSERT_EQ(std::sscanf(log.c_str() + total, "Done. Errors: %d", &errors), 1);
        EXPECT_EQ(static_cast<size_t>(errors), error_lines);

        // Resident memory (after giving freed memory back), by the lowest of each tenth of the
        // run: the first tenths warm up (the first 100-megapixel photos leave the allocator
        // and the library holding more); over the last three tenths it must stay flat, and
        // below its cap (resident_cap_kib).
        std::vector<long> late;
        for (int tenth = 7; tenth <= 9; ++tenth)
            if (m_lowest_by_tenth[tenth] != LONG_MAX)
                late.push_back(m_lowest_by_tenth[tenth]);
        // The run goes through the photos by path, so one format after another: 150 photos
        // meet the last formats' decoders for the first time in the late tenths, which
        // therefore only the full run can hold to being flat.
        if (resident_cap_kib() > 0 && late.size() >= 2)
        {
            const auto [low, high] = std::minmax_element(late.begin(), late.end());
            // A sanitizer's quarantine fills and empties at its own pace: only the cap holds.
            if (!is_reduced() && sanitizer == ESanitizer::none)
            {
                EXPECT_LE(*high - *low, 24 * 1024) << "resident KiB grew from " << *low << " to " << *high;
            }
            EXPECT_LE(late.back(), resident_cap_kib());
        }
        printf("soak: seed %u, %zu outputs (%ju bytes), %zu error lines, resident KiB by tenth:", m_seed,
               outputs.size(), output_bytes, error_lines);
        for (long lowest : m_lowest_by_tenth)
            printf(" %ld", lowest == LONG_MAX ? -1 : lowest);
        printf("\n");
    }

    CTempFolder m_folder;
    std::string m_output;
    std::vector<SPhoto> m_photos;
    std::unique_ptr<CDialogProcess> m_run;
    bool m_mounted = false;
    unsigned m_seed = 0;
    std::mt19937 m_random;
    std::vector<long> m_lowest_by_tenth;
};
}

TEST_F(Soak, AThousandPhotosAllEndInAnOutputOrOneLogLine)
{
    const std::string log = Run();
    Check_run(log, false, false);
}

TEST_F(Soak, TheOutputDiskFillingUpLosesNoSourceWithDeleteSourceOn)
{
    if (is_reduced())
        GTEST_SKIP() << "left out of the reduced soak: the full run (scripts/soak) fills a disk";
    if (!Mount_small_disk())
        GTEST_SKIP() << "cannot mount a small disk here: run through scripts/soak as root or with user namespaces";
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    const std::string log = Run();
    EXPECT_NE(log.find("Could not save the result for "), std::string::npos) << "the disk never filled up";
    Check_run(log, true, false);
}

TEST_F(Soak, ACancelAtARandomMomentLosesNoSourceWithDeleteSourceOn)
{
    if (is_reduced())
        GTEST_SKIP() << "left out of the reduced soak: the full run (scripts/soak) cancels at a random moment";
    Set_check(IDC_CHECK_DELETE_SOURCE, true);
    const int at = std::uniform_int_distribution<int>(1, photo_count - 50)(m_random);
    const std::string log = Run(at, [&] { m_run->OnCancel(); });
    Check_run(log, true, true);
}

TEST_F(Soak, TheOutputFolderMadeReadOnlyMidRunEndsEveryLaterPhotoWithOneLine)
{
    const int at = std::uniform_int_distribution<int>(50, photo_count - 50)(m_random);
    const std::string log = Run(at, [&] { chmod(m_output.c_str(), 0555); });
    EXPECT_NE(log.find("Could not save the result for "), std::string::npos) << "the folder never refused a write";
    Check_run(log, false, false);
}

// Root may write into a read-only folder: the program gives up the capabilities that allow
// it before anything starts a thread (they are per thread and inherited), keeping the one
// that mounts the small disk.
int main(int argc, char** argv)
{
    if (geteuid() == 0)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) == 0)
        {
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
            syscall(SYS_capset, &header, data);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
