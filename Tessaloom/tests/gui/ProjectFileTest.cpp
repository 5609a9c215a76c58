// Projects through the File menu on the real main window: a whole job saved, started anew and
// loaded back; the questions New and Load ask; broken, foreign and partial files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/XmlTestSupport.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "libzorvel/Utilities/CharsetConverter.h"
#include "libzorvel/Utilities/XmlParser.h"

namespace fs = std::filesystem;

namespace
{
std::string text_of(const libzorvel::CXmlNode& node)
{
    CDynamicBufferBase<char> bytes = node.ToString(false);
    return bytes.Get_data();
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document with its declaration naming another charset: the text converted to it, or
// (convert false) left as it is, as the earlier versions wrote it.
std::string relabelled(const std::string& document, const char* charset, bool convert)
{
    const std::string utf8 = "<?xml version='1.0' encoding='UTF-8' ?>";
    EXPECT_EQ(document.rfind(utf8, 0), 0u);
    std::string body = document.substr(utf8.size());
    if (convert)
    {
        unsigned consumed = 0;
        CDynamicBufferBase<char> bytes = CWCSConverter::Mbs_to_mbs(body.data(), static_cast<unsigned>(body.size()), "UTF-8",
                                                                  charset, &consumed);
        EXPECT_EQ(consumed, body.size());
        body.assign(bytes.Get_data(), bytes.Get_length());
    }
    return "<?xml version='1.0' encoding='" + std::string(charset) + "' ?>" + body;
}

class ProjectFile : public CWizardTest
{
protected:
    void SetUp() override
    {
        CWizardTest::SetUp();
        Initialize_image_library();
        m_main = &Open_main_window();
    }

    void Add_filter(const char* key)
    {
        CFilter* filter = CPallworthManager::Instance().Find_filter_type(key)->Create();
        filter->Reset(Magick::Image());
        CDialogAddFilter::Instance().Add_filter(filter);
    }
    // The three steps as a project holds them.
    std::string Work()
    {
        return text_of(CDialogStepAddFile::Instance().Save_files()) + text_of(CDialogAddFilter::Instance().Save_filters()) +
               text_of(CDialogSetup::Instance().Save_setup());
    }
    void Make_some_work()
    {
        CDialogStepAddFile::Instance().Add_path("/photos/b", "x.jpg");
        CDialogStepAddFile::Instance().Add_path("/photos/a", "x.jpg");
        Add_filter("flip");
        Add_filter("crop");
        CDialogSetup::Instance().GetDlgItem(IDC_EDIT_NAME_LEFT)->SetWindowTextA("new-");
        CDialogSetup::Instance().GetDlgItem(IDC_EDIT_OUTPUT_FOLDER)->SetWindowTextA("/out");
    }

    CPallworthDlg* m_main = nullptr;
    CTempFolder m_files;
};
}

TEST_F(ProjectFile, AJobSavedStartedAnewAndLoadedBackIsTheSameJob)
{
    Make_some_work();
    const std::string job = Work();
    const std::string path = m_files / "job.qzj";
    CScriptedAnswerer answers;
    answers.Answer_paths({path});
    m_main->OnFileSave();  // no path yet: asks for one
    EXPECT_EQ(m_main->Get_project_path(), path);
    const std::string saved = file_text(path);
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u);
    EXPECT_NE(saved.find("<project><files>"), std::string::npos);

    answers.Answer(IDYES);
    m_main->OnFileNew();
    EXPECT_TRUE(CDialogStepAddFile::Instance().Get_photos().empty());
    EXPECT_TRUE(CDialogAddFilter::Instance().Get_filters().empty());
    EXPECT_TRUE(m_main->Get_project_path().empty());
    EXPECT_FALSE(CPallworthManager::Instance().Is_modified());

    answers.Answer_paths({path});  // not modified: no question first
    m_main->OnFileLoad();
    EXPECT_EQ(Work(), job);
    EXPECT_EQ(m_main->Get_project_path(), path);
    EXPECT_TRUE(CDialogStepAddFile::Instance().IsWindowVisible());
    EXPECT_EQ(Later_step_buttons(), (std::vector<bool>{true, true, true}));
    ASSERT_EQ(answers.asked.size(), 3u);

    // Loading marks the work modified: New and Load ask again; No keeps everything.
    answers.Answer(IDNO);
    m_main->OnFileNew();
    answers.Answer(IDNO);
    m_main->OnFileLoad();
    ASSERT_EQ(answers.asked.size(), 5u);
    EXPECT_EQ(answers.asked[3].text, "Start a new project? Changes you have not saved will be lost.");
    EXPECT_EQ(Work(), job);

    // Save after Save as writes to the same file without a dialog.
    CDialogSetup::Instance().GetDlgItem(IDC_EDIT_NAME_RIGHT)->SetWindowTextA("-end");
    m_main->OnFileSave();
    EXPECT_EQ(answers.asked.size(), 5u);
    EXPECT_NE(file_text(path).find("right=\"-end\""), std::string::npos);
}

TEST_F(ProjectFile, NewWithNothingChangedDoesNothingAtAll)
{
    CScriptedAnswerer answers;
    m_main->OnFileNew();
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_TRUE(m_main->Get_welcome().IsWindowVisible());
}

TEST_F(ProjectFile, BrokenOrForeignFilesAreReportedAndChangeNothing)
{
    Make_some_work();
    const std::string job = Work();
    const std::string path = m_files / "job.qzj";
    m_main->Set_project_path(path);
    ASSERT_TRUE(m_main->SaveProject());
    const std::string saved = file_text(path);
    std::ofstream(m_files / "truncated.qzj", std::ios::binary) << saved.substr(0, saved.size() * 2 / 3);
    std::ofstream(m_files / "foreign.qzj") << "<html><body/></html>";
    std::ofstream(m_files / "binary.qzj") << std::string("\x89PNG\r\n\x1a\n\0\0", 10);

    CScriptedAnswerer answers;
    for (const char* name : {"truncated.qzj", "foreign.qzj", "binary.qzj", "missing.qzj"})
    {
        EXPECT_FALSE(m_main->Load_project(m_files / name)) << name;
        EXPECT_EQ(Work(), job) << name;
    }
    ASSERT_EQ(answers.asked.size(), 4u);
    EXPECT_EQ(answers.asked[0].text, "This project could not be opened.");
    EXPECT_EQ(m_main->Get_project_path(), path);

    m_main->Set_project_path(m_files / "no/such/folder/job.qzj");
    EXPECT_FALSE(m_main->SaveProject());
    EXPECT_EQ(answers.asked.back().text.rfind("The project could not be saved.", 0), 0u);
    EXPECT_EQ(file_text(path), saved);
}

// A pipe with no writer or an endless device chosen in the File menu's open dialog as a
// project, or in the filter step's as a profile, is refused at once with its reason, and so
// is a file far larger than any project: the window never waits on it, and the work stays.
// Should an open still wait on the pipe, a writer comes and goes after a deadline, so that
// the test fails instead of holding the program.
TEST_F(ProjectFile, PipesDevicesAndOversizedFilesChosenToOpenAreRefusedWithTheirReasonAndChangeNothing)
{
    Make_some_work();
    const std::string project = m_files / "job.qzj";
    {
        CScriptedAnswerer saving;
        saving.Answer_paths({project});
        m_main->OnFileSaveAs();
    }
    Add_filter("flip");  // and a change not saved yet
    const std::string job = Work();
    const std::string pipe = m_files / "pipe.qzj", huge = m_files / "huge.qzj";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(huge).close();
    ASSERT_EQ(truncate(huge.c_str(), CXmlParser::largest_file + 1), 0);

    std::mutex lock;
    std::condition_variable changed;
    bool opened = false, waited = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> held(lock);
        for (auto wait = std::chrono::seconds(10); !changed.wait_for(held, wait, [&] { return opened; });
             wait = std::chrono::seconds(1))
        {
            waited = true;
            close(open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open go on
        }
    });
    const auto open_both = [&](const std::string& path) {
        CScriptedAnswerer answers;
        answers.Answer(IDYES);  // open another project over the work
        answers.Answer_paths({path});
        m_main->OnFileLoad();
        answers.Answer(IDYES);  // replace the filters
        answers.Answer_paths({path});
        CDialogAddFilter::Instance().OnLoadProfile();
        return answers.asked;
    };
    const std::vector<CScriptedAnswerer::SAsked> pipe_asked = open_both(pipe);
    {
        std::lock_guard<std::mutex> held(lock);
        opened = true;
    }
    changed.notify_one();
    writer.join();
    EXPECT_FALSE(waited) << "the window waited on the pipe";

    const char* not_a_file = "could not be opened: it is a pipe, socket or device, not a file.";
    const struct
    {
        std::string path;
        const char* project;
        const char* profile;
    } cases[] = {
        {pipe, not_a_file, not_a_file},
        {huge, "could not be opened: the file is far too large to be a project.",
         "could not be opened: the file is far too large to be a filter profile."},
        {"/dev/zero", not_a_file, not_a_file},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::vector<CScriptedAnswerer::SAsked> asked = c.path == pipe ? pipe_asked : open_both(c.path);
        ASSERT_EQ(asked.size(), 6u);  // question, file dialog and message, twice
        EXPECT_EQ(asked[2].text, std::string("This project ") + c.project);
        EXPECT_EQ(asked[5].text, std::string("This filter profile ") + c.profile);
        EXPECT_EQ(Work(), job);
        EXPECT_EQ(m_main->Get_project_path(), project);
        EXPECT_TRUE(CPallworthManager::Instance().Is_modified());
    }
}

TEST_F(ProjectFile, AnyRootWithTheStepsLoadsAndAMissingFilterListEmptiesTheChain)
{
    Make_some_work();
    std::ofstream(m_files / "other.qzj") << "<job><files><file file=\"/p/q.png\"/></files>"
                                            "<setup left=\"L\" output_folder=\"/o\"/></job>";
    ASSERT_TRUE(m_main->Load_project(m_files / "other.qzj"));
    EXPECT_EQ(CDialogStepAddFile::Instance().Get_photos(), (std::set<std::string>{"/p/q.png"}));
    EXPECT_TRUE(CDialogAddFilter::Instance().Get_filters().empty());
    EXPECT_EQ(CDialogSetup::Instance().Get_output_path("/p/q.png"), "/o/L.AVS");  // absent settings read as 0 and false
}

// Other readers take the declaration at its word: the files say UTF-8 and hold it. Files that
// name another charset are read through it, and the earlier versions' files, which named GBK
// but held UTF-8, load as they were written.
TEST_F(ProjectFile, TextsBeyondAsciiAreWrittenAsTheLabelSaysAndReadThroughTheirLabel)
{
    // Scripts that GBK has too, so that the same job can also be written in it.
    CDialogStepAddFile::Instance().Add_path("/фото/中文", "照片.jpg");
    CFilter* text = CPallworthManager::Instance().Find_filter_type("watermark_text")->Create();
    text->Reset(Magick::Image());
    text->Load(Xml("<watermark_text text=\"水印 Ёжик\"/>"));
    CDialogAddFilter::Instance().Add_filter(text);
    CDialogSetup::Instance().GetDlgItem(IDC_EDIT_NAME_LEFT)->SetWindowTextA("新-");
    CDialogSetup::Instance().GetDlgItem(IDC_EDIT_OUTPUT_FOLDER)->SetWindowTextA("/输出");
    const std::string job = Work();
    const std::string filters = text_of(CDialogAddFilter::Instance().Save_filters());
    ASSERT_NE(job.find("/фото/中文/照片.jpg"), std::string::npos);

    const std::string path = m_files / "job.qzj", profile = m_files / "chain.qzf";
    m_main->Set_project_path(path);
    ASSERT_TRUE(m_main->SaveProject());
    ASSERT_TRUE(CDialogAddFilter::Instance().Save_profile(profile));
    const std::string saved = file_text(path), saved_profile = file_text(profile);
    EXPECT_EQ(saved.rfind("<?xml version='1.0' encoding='UTF-8' ?><project>", 0), 0u);
    EXPECT_NE(saved.find("/фото/中文/照片.jpg"), std::string::npos);
    EXPECT_EQ(saved_profile.rfind("<?xml version='1.0' encoding='UTF-8' ?><filters>", 0), 0u);

    const struct
    {
        const char* name;
        const char* charset;
        bool convert;
    } files[] = {{"own", "UTF-8", false}, {"earlier", "GBK", false}, {"gbk", "GBK", true}, {"gb18030", "GB18030", true}};
    CScriptedAnswerer answers;
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        std::ofstream(m_files / file.name + ".qzj", std::ios::binary) << relabelled(saved, file.charset, file.convert);
        std::ofstream(m_files / file.name + ".qzf", std::ios::binary) << relabelled(saved_profile, file.charset, file.convert);
        CDialogStepAddFile::Instance().Clear();
        CDialogAddFilter::Instance().Clear();
        ASSERT_TRUE(m_main->Load_project(m_files / file.name + ".qzj"));
        EXPECT_EQ(Work(), job);
        CDialogAddFilter::Instance().Clear();
        ASSERT_TRUE(CDialogAddFilter::Instance().Load_profile(m_files / file.name + ".qzf"));
        EXPECT_EQ(text_of(CDialogAddFilter::Instance().Save_filters()), filters);
    }
    EXPECT_TRUE(answers.asked.empty());
}
