// The update check, the download dialog and the plug-in's installation against a web server
// started by the test, with a key pair, installers and plug-in archives made in the test.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include <Magick++.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Tessaloom/formats/Utility.h"
#include "Tessaloom/resources/WizardDialogs.h"
#include "Tessaloom/tests/RunProgram.h"
#include "Tessaloom/tests/gui/WizardTestSupport.h"
#include "Tessaloom/wizard/DialogDownload.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "libzorvel/Utilities/Version.h"
#include "libzorvel/tests/net/TlsTestSupport.h"
#include "platform/base/Process.h"

namespace
{
// Reads the file in binary mode, byte for byte. A file that cannot be opened gives an empty string
// instead of an error, so a test that compares the content or its size fails on an absent file
// too.
std::string read_all(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Asks about the name itself and does not follow a link: a symbolic link whose target is gone
// still counts as existing, so a leftover link is noticed as well as a leftover file.
bool exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A key pair of the test's own: signs files as the maker does (SHA-256, detached ".sig").
class CSigner
{
public:
    // Each signer makes a fresh P-256 key, so a file signed by one CSigner does not verify with
    // the public key of another. The tests use a second signer for exactly that.
    CSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
    ~CSigner() { EVP_PKEY_free(m_key); }

    // Returns nothing because gtest's ASSERT macros can only be used in a function returning void.
    // A failed one leaves this function, not the test that called it.
    void Write_public_key(const std::string& path) const
    {
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_TRUE(file && PEM_write_PUBKEY(file, m_key));
        fclose(file);
    }
    // Signs the bytes the file holds now and writes the signature to the same path with ".sig"
    // added, replacing one already there. Whatever changes the file afterwards leaves a signature
    // that no longer fits, which the "changed after signing" and "truncated" cases rely on.
    void Sign(const std::string& path) const
    {
        const std::string content = read_all(path);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        size_t size = 0;
        ASSERT_EQ(EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key), 1);
        // With no buffer given, this call only reports the largest size the signature can take;
        // the second call makes it.
        ASSERT_EQ(EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(content.data()),
                                 content.size()),
                  1);
        std::string signature(size, '\0');
        ASSERT_EQ(EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                 reinterpret_cast<const unsigned char*>(content.data()), content.size()),
                  1);
        EVP_MD_CTX_free(context);
        // An ECDSA signature is DER encoded and its length varies: for P-256 the first call allows
        // 72 bytes while the real signature is often 70 or 71. Without the cut the file would end
        // in stray zero bytes.
        signature.resize(size);
        Write_file(path + ".sig", signature);
    }

private:
    EVP_PKEY* m_key;
};

// Installers the updater started to take the application's place; nothing is started and
// the test goes on.
std::vector<std::string> started_installers;
// Stands in for the process runner. It returns true so that the updater takes the start as
// successful, and checks that the installer is started with its path alone and with the caller
// told to end.
bool record_installer(const SProcessStart& start)
{
    EXPECT_TRUE(start.end_caller);
    EXPECT_EQ(start.argv.size(), 1u);
    started_installers.push_back(start.argv.at(0));
    return true;
}

// Expected texts come from the language section by key, so the tests compare which message was
// shown and do not depend on its wording.
std::string update_text(const char* key) { return CLanguageSection("update").Text(key); }
std::string main_text(const char* key) { return CLanguageSection("main").Text(key); }
}

// Gives each test a web server of its own on the loopback, serving files below web/www in the
// test's home, a new key pair whose public half is set as the signature key, and a process runner
// that only records. A test publishes files with Www() and Describe(), runs Check() and compares
// the boxes shown and the installers recorded.
class UpdateManager : public CWizardTest
{
protected:
    void SetUp() override
    {
        CWizardTest::SetUp();
        std::filesystem::create_directories(m_home / "web/www/download");
        // The rate limit holds for /slow/ alone; the cancel test needs a download that is still
        // running when it steps in.
        m_nginx = std::make_unique<CNginx>(m_home / "web", "location /slow/ { limit_rate 20k; }");
        ASSERT_TRUE(m_nginx->Started());
        std::filesystem::create_directories(m_home / "web/www/slow");
        m_signer.Write_public_key(m_home / "key.pem");
        Write_app_setting("signature_key", m_home / "key.pem");
        Write_app_setting("update_server", Base());
        // The list is global and outlives the fixture, so what an earlier test recorded has to go
        // before this one counts.
        started_installers.clear();
        Set_process_runner_for_tests(record_installer);
    }
    void TearDown() override
    {
        // A null runner puts the real one back, for whatever runs later in this process.
        Set_process_runner_for_tests(nullptr);
        // The environment belongs to the whole process: left set by the HTTPS test, these would
        // point later tests at that test's own certificate files. Unsetting a variable that is not
        // set does nothing.
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
        CWizardTest::TearDown();
        m_nginx.reset();
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nginx->Port()); }
    // The file behind a URL path: what is written to Www("download/x") is served at Base() +
    // "/download/x".
    std::string Www(const std::string& path) const { return m_home / ("web/www/" + path); }

    // Runs one check to its end; the texts of the boxes it showed.
    std::vector<std::string> Check(bool silent, CScriptedAnswerer& answers)
    {
        CUpdateManager& manager = CUpdateManager::Instance();
        // The check goes on after this call returns, so the event loop has to run until the
        // manager reports the end; the boxes are collected only then.
        manager.CheckForUpdate(silent);
        EXPECT_TRUE(Ui_test_run_until([&] { return !manager.Is_checking(); }));
        std::vector<std::string> texts;
        for (const auto& asked : answers.asked)
            texts.push_back(asked.text);
        // Emptied so that the same answerer can serve a second check, whose result then holds just
        // its own boxes.
        answers.asked.clear();
        return texts;
    }

    // The description as the maker publishes it: signed beside it.
    void Describe(const std::string& element)
    {
        Write_file(Www("download/tessaloom-app-update.xml"), element);
        // Signed after writing, since the signature covers the content. A case that needs a
        // mismatch must therefore touch the description or the ".sig" after this call.
        m_signer.Sign(Www("download/tessaloom-app-update.xml"));
    }

    // The running version with its last part raised by one: 1, 2, 3, 4 becomes 1, 2, 3, 5. This is
    // the smallest step up, so it also shows that the comparison reaches the revision.
    static std::string Newer_version()
    {
        SVersion version = CVersionUtil::Get_current_executable_version();
        ++version.revision;
        return version.To_string();
    }

    // gtest builds a new fixture object for each test, so the key pair is new each time too.
    CSigner m_signer;
    std::unique_ptr<CNginx> m_nginx;
};

// Every description here is signed with the right key, so the outcome depends on its content
// alone: the same version, a missing or empty version, a missing download URL, or no XML.
TEST_F(UpdateManager, OffersNothingForTheSameVersionOrAnUnusableDescription)
{
    const std::string same = CVersionUtil::Get_current_executable_version().To_string();
    const std::string check = update_text("message_check_for_new_version");
    const struct
    {
        std::string description;
        // The language key, not the text, of the box that follows the first one in a visible
        // check.
        std::string visible_ends_with;
    } cases[] = {
        {"<update version=\"" + same + "\" download_url=\"" + Base() + "/setup\"/>", "message_no_new_version"},
        {"<update download_url=\"" + Base() + "/setup\"/>", "message_get_info_error"},
        {"<update version=\"" + Newer_version() + "\"/>", "message_get_info_error"},
        {"<update version=\"\" download_url=\"" + Base() + "/setup\"/>", "message_get_info_error"},
        {"no XML here", "message_get_info_error"},
    };
    for (const auto& c : cases)
    {
        Describe(c.description);
        CScriptedAnswerer answers;
        EXPECT_EQ(Check(false, answers), (std::vector<std::string>{check, update_text(c.visible_ends_with.c_str())}))
            << c.description;
        // The same description checked silently must show no box at all, not even the first one.
        EXPECT_TRUE(Check(true, answers).empty()) << c.description;
    }
}

// Anyone on the way could otherwise announce an older installer that the maker signed long
// ago: the description must verify too, and only a newer version is offered.
TEST_F(UpdateManager, OffersOnlyANewerVersionFromADescriptionWhoseSignatureVerifies)
{
    SVersion older = CVersionUtil::Get_current_executable_version();
    unsigned short* parts[] = {&older.major, &older.minor, &older.build, &older.revision};
    auto first_set = std::find_if(std::begin(parts), std::end(parts), [](unsigned short* part) { return *part > 0; });
    ASSERT_NE(first_set, std::end(parts)) << "the executable has a version";
    --**first_set;
    const std::string check = update_text("message_check_for_new_version");
    const std::string error = update_text("message_get_info_error");
    const std::string description = Www("download/tessaloom-app-update.xml");
    const std::string newer = "<update version=\"" + Newer_version() + "\" download_url=\"" + Base() + "/setup\"/>";
    CSigner other;
    char offer[512];
    // The message is a format string with a place for the version, so the expected box is built by
    // filling in the newer one.
    snprintf(offer, sizeof offer, update_text("message_new_version").c_str(), Newer_version().c_str());
    const struct
    {
        const char* name;
        // Run in the loop just before its own check, as the cases all write the same description
        // and ".sig" and would otherwise overwrite each other.
        std::function<void()> publish;
        std::vector<std::string> visible;  // after the check's own first box
    } cases[] = {
        {"unsigned", [&] { Describe(newer); std::filesystem::remove(description + ".sig"); }, {error}},
        {"signed by another", [&] { Describe(newer); other.Sign(description); }, {error}},
        {"changed after signing",
         [&] {
             Describe("<update version=\"" + older.To_string() + "\" download_url=\"" + Base() + "/setup\"/>");
             // Written directly and not through Describe(), so the signature of the older
             // description stays beside the newer text.
             Write_file(description, newer);
         },
         {error}},
        {"signature of another description",
         [&] {
             Describe("<update version=\"" + older.To_string() + "\" download_url=\"" + Base() + "/setup\"/>");
             // The old signature is moved aside because Describe() writes a new one to the same
             // name; moved back afterwards, it is a genuine signature by the right key over other
             // bytes.
             std::filesystem::rename(description + ".sig", m_home / "old.sig");
             Describe(newer);
             std::filesystem::rename(m_home / "old.sig", description + ".sig");
         },
         {error}},
        {"signed, older", [&] { Describe("<update version=\"" + older.To_string() + "\" download_url=\"" + Base() + "/setup\"/>"); },
         {update_text("message_no_new_version")}},
        {"signed, newer", [&] { Describe(newer); }, {offer}},
    };
    for (const auto& c : cases)
    {
        c.publish();
        CScriptedAnswerer answers;
        // Declines the offer where one is made, so that no download starts; the silent check below
        // needs an answer of its own.
        answers.Answer(IDNO);
        std::vector<std::string> expected{check};
        expected.insert(expected.end(), c.visible.begin(), c.visible.end());
        EXPECT_EQ(Check(false, answers), expected) << c.name;
        answers.Answer(IDNO);
        // A silent check leaves out the first box, so the newer version gives one box, the offer,
        // and the other cases give none.
        EXPECT_EQ(Check(true, answers).size(), std::string(c.name) == "signed, newer" ? 1u : 0u) << c.name;
        EXPECT_TRUE(started_installers.empty()) << c.name;
    }
}

TEST_F(UpdateManager, UnansweredServerIsReportedOnlyForAVisibleCheckAndOnce)
{
    const std::string check = update_text("message_check_for_new_version");
    const std::string error = update_text("message_get_info_error");
    {
        // The port refuses connections, so the check fails at once. The silent run shows nothing,
        // the visible one its two boxes.
        CRefusingPort refusing;
        Write_app_setting("update_server", "http://127.0.0.1:" + std::to_string(refusing.Port()));
        CScriptedAnswerer answers;
        EXPECT_TRUE(Check(true, answers).empty());
        EXPECT_EQ(Check(false, answers), (std::vector<std::string>{check, error}));
    }
    // A server that takes the connection and never answers: asked twice quickly, both boxes,
    // one request, and one error once the server goes.
    unsigned short port = 0;
    const int listener = Bind_loopback(SOCK_STREAM, 0, &port);
    ASSERT_GE(listener, 0);
    // Nothing here accepts. The kernel completes the connection from the listen queue, so the
    // client is connected and waits for an answer while the second check is asked for.
    ASSERT_EQ(listen(listener, 4), 0);
    Write_app_setting("update_server", "http://127.0.0.1:" + std::to_string(port));
    CScriptedAnswerer answers;
    CUpdateManager& manager = CUpdateManager::Instance();
    manager.CheckForUpdate(false);
    // Asked while the first check is still running: it shows its own first box, but its request
    // joins the one under way, which is why a single error follows.
    manager.CheckForUpdate(false);
    EXPECT_TRUE(manager.Is_checking());
    // Closing the listener resets the connection waiting in its queue, which ends the request and
    // lets the check finish.
    close(listener);
    EXPECT_TRUE(Ui_test_run_until([&] { return !manager.Is_checking(); }));
    std::vector<std::string> texts;
    for (const auto& asked : answers.asked)
        texts.push_back(asked.text);
    EXPECT_EQ(texts, (std::vector<std::string>{check, check, error}));
}

TEST_F(UpdateManager, StartsOnlyAnInstallerWhoseSignatureVerifies)
{
    // Where the updater puts the download, under a fixed name whatever the URL calls the file.
    const std::string installer = Join_path(Get_app_data_folder(), "setup.exe");
    const std::string content = "#!/bin/sh\necho installing\n" + std::string(300000, '#');
    CSigner other;
    enum class ESigned
    {
        yes,
        other_key,
        no,
        truncated
    };
    const struct
    {
        const char* name;
        ESigned sign;
        // The boxes after the first one and the offer. A missing signature already fails the
        // download, so the install question is not reached; a signature that does not fit is found
        // only once the user has agreed to install.
        std::vector<std::string> last;
    } cases[] = {
        {"signed", ESigned::yes, {update_text("message_ask_for_install")}},
        {"other key", ESigned::other_key, {update_text("message_ask_for_install"), "run installer failed"}},
        {"unsigned", ESigned::no, {update_text("message_download_failed")}},
        {"truncated", ESigned::truncated, {update_text("message_ask_for_install"), "run installer failed"}},
    };
    for (const auto& c : cases)
    {
        const std::string served = Www("download/setup-new");
        Write_file(served, content);
        // The cases share one file name, so without this the unsigned case would find the
        // signature left by the case before it.
        std::filesystem::remove(served + ".sig");
        if (c.sign == ESigned::yes || c.sign == ESigned::truncated)
            m_signer.Sign(served);
        if (c.sign == ESigned::other_key)
            other.Sign(served);
        // Done after signing: half of the 300026 bytes, 150013, are served under the signature of
        // the whole.
        if (c.sign == ESigned::truncated)
            Write_file(served, content.substr(0, content.size() / 2));
        Describe("<update version=\"" + Newer_version() + "\" download_url=\"" + Base() + "/download/setup-new\"/>");
        started_installers.clear();

        CScriptedAnswerer answers;
        // One answer for each box of the longest run: the first box, the offer, the install
        // question and the failure message. The good case shows three and leaves the last unused.
        for (int answer : {IDOK, IDYES, IDYES, IDOK})
            answers.Answer(answer);
        std::vector<std::string> texts = Check(false, answers);
        char offer[512];
        snprintf(offer, sizeof offer, update_text("message_new_version").c_str(), Newer_version().c_str());
        std::vector<std::string> expected{update_text("message_check_for_new_version"), offer};
        expected.insert(expected.end(), c.last.begin(), c.last.end());
        EXPECT_EQ(texts, expected) << c.name;
        if (c.sign == ESigned::yes)
        {
            EXPECT_EQ(started_installers, std::vector<std::string>{installer}) << c.name;
            EXPECT_EQ(read_all(installer), content);
        }
        else
            EXPECT_TRUE(started_installers.empty()) << c.name;
    }

    // A silent check offers a newer version too; No downloads nothing.
    std::filesystem::remove(installer);
    CScriptedAnswerer answers;
    answers.Answer(IDNO);
    EXPECT_EQ(Check(true, answers).size(), 1u);
    EXPECT_FALSE(exists(installer));
}

TEST_F(UpdateManager, ChecksAndDownloadsFromAnHttpsServerItTrusts)
{
    const std::string tls = m_home / "tls";
    std::filesystem::create_directories(tls + "/no-roots");
    CTestPki pki(tls);
    pki.Server("good", "localhost", -3600, 86400);
    pki.Server("self", "localhost", -3600, 86400, true);
    // These two make the test's own authority the one trusted root: the file holds its
    // certificate, and the empty folder keeps the system's roots out.
    setenv("SSL_CERT_FILE", pki.Path("ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (tls + "/no-roots").c_str(), 1);
    // The same files behind a certificate of the test's authority and a self-signed one.
    auto start = [&](const std::string& certificate) {
        const std::string folder = tls + "/" + certificate;
        std::filesystem::create_directories(folder + "/www/download");
        auto nginx = std::make_unique<CNginx>(folder,
                                              "ssl_certificate " + pki.Path(certificate + ".pem") +
                                                  "; ssl_certificate_key " + pki.Path(certificate + ".key") + ";",
                                              "ssl");
        EXPECT_TRUE(nginx->Started());
        const std::string server = "https://localhost:" + std::to_string(nginx->Port());
        Write_file(folder + "/www/download/setup-new", "#!/bin/sh\necho installing\n");
        m_signer.Sign(folder + "/www/download/setup-new");
        Write_file(folder + "/www/download/tessaloom-app-update.xml",
                   "<update version=\"" + Newer_version() + "\" download_url=\"" + server + "/download/setup-new\"/>");
        m_signer.Sign(folder + "/www/download/tessaloom-app-update.xml");
        Write_app_setting("update_server", server);
        return nginx;
    };
    const std::string check = update_text("message_check_for_new_version");

    // A server the trusted roots do not vouch for is an unreachable one.
    {
        auto nginx = start("self");
        CScriptedAnswerer answers;
        // The description served here is newer and properly signed, so the certificate is the one
        // reason left for the error.
        EXPECT_EQ(Check(false, answers), (std::vector<std::string>{check, update_text("message_get_info_error")}));
        EXPECT_TRUE(started_installers.empty());
    }

    // The returned pointer keeps the server running, so it must live until the download is over;
    // the self-signed one stopped at the end of its block.
    auto nginx = start("good");
    CScriptedAnswerer answers;
    for (int answer : {IDOK, IDYES, IDYES, IDOK})
        answers.Answer(answer);
    std::vector<std::string> texts = Check(false, answers);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.back(), update_text("message_ask_for_install"));
    EXPECT_EQ(started_installers.size(), 1u);
    EXPECT_EQ(read_all(Join_path(Get_app_data_folder(), "setup.exe")), "#!/bin/sh\necho installing\n");
}

TEST_F(UpdateManager, DownloadDialogShowsProgressAndLeavesNoPartialFileUnderTheName)
{
    const std::string target = m_home / "got.bin";
    Write_file(Www("download/small.bin"), std::string(70000, 'x'));
    {
        CDialogDownload dialog((Base() + "/download/small.bin").c_str(), target.c_str());
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(read_all(target).size(), 70000u);
    }
    for (const std::string& url : {Base() + "/download/missing.bin", std::string("ftp://127.0.0.1/x")})
    {
        // The successful download above left its file under this name; it must go first, or the
        // check below would find that one.
        std::filesystem::remove(target);
        CDialogDownload dialog(url.c_str(), target.c_str());
        EXPECT_EQ(dialog.DoModal(), CDialogDownload::download_failed) << url;
        EXPECT_FALSE(exists(target)) << url;
    }

    // Slow enough to be cancelled while the percent shown grows.
    Write_file(Www("slow/big.bin"), std::string(2000000, 'y'));
    CDialogDownload dialog((Base() + "/slow/big.bin").c_str(), target.c_str());
    // DoModal() does not return until the dialog ends, so the cancel has to come from a timer. The
    // handle is tested because the timer can fire before the window exists. One percent of the
    // 2000000 bytes is 20000, about a second at the limited rate, while the whole would take over
    // a minute and a half.
    CUiTestTimer poll(10, [&] {
        if (dialog.GetSafeHwnd() && dialog.Get_shown_percent() >= 1)
            dialog.OnCancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(exists(target));
}

TEST_F(UpdateManager, InstallsOnlyASignedPluginArchiveOfPlainEntriesWithAVerifiedInterpreter)
{
    Set_process_runner_for_tests(nullptr);  // the real archiver lists and unpacks
    CPallworthDlg& main = Open_main_window();
    // The archives' content, made here: the system's interpreter signed with the test's key.
    const std::string pack = m_home / "pack";
    std::filesystem::create_directories(pack + "/inner");
    std::filesystem::copy_file("/usr/bin/gs", pack + "/inner/gs");
    m_signer.Sign(pack + "/inner/gs");
    // Lies beside the folder the archiver runs in, so that "../escape.txt" names it from there.
    Write_file(pack + "/escape.txt", "outside");
    Write_file(pack + "/inner/readme.txt", "read me");
    std::filesystem::create_symlink("/etc/passwd", pack + "/inner/link");
    const std::string inner = pack + "/inner";
    // Except for the first, each archive is served with a signature, so the middle cases show that
    // a valid signature does not excuse a bad entry or a missing interpreter. The good case comes
    // last, because the others expect no plug-in to be installed yet.
    const struct
    {
        const char* name;
        std::vector<std::string> add;  // 7za arguments after "a -bd <archive>", run in inner
        const char* message;
    } cases[] = {
        {"not on the server", {}, "plugin_download_failed"},
        {"dot-dot entry", {"gs", "gs.sig", "-spf", "../escape.txt"}, "plugin_install_failed"},
        {"absolute entry", {"-spf", inner + "/gs", inner + "/gs.sig"}, "plugin_install_failed"},
        {"link entry", {"gs", "gs.sig", "link"}, "plugin_install_failed"},
        {"no interpreter", {"readme.txt"}, "plugin_install_failed"},
        {"signed by another", {"gs", "gs.sig"}, "plugin_install_failed"},
        {"good", {"gs", "gs.sig", "readme.txt"}, "plugin_install_successful"},
    };
    const std::string served = Www("download/plugin.7z");
    const std::string app_data = Get_app_data_folder();
    CSigner other;
    for (const auto& c : cases)
    {
        // The archiver's "a" command adds to an archive that already exists, so the entries of the
        // case before would be carried into this one.
        std::filesystem::remove(served);
        std::filesystem::remove(served + ".sig");
        // With nothing to add, no archive is made and the server has none to give.
        if (!c.add.empty())
        {
            std::vector<std::string> arguments{"7za", "a", "-bd", served};
            arguments.insert(arguments.end(), c.add.begin(), c.add.end());
            ASSERT_EQ(Run_program(arguments, inner), 0) << c.name;
            (std::string(c.name) == "signed by another" ? other : m_signer).Sign(served);
        }
        CScriptedAnswerer answers;
        answers.Answer(IDOK);
        main.OnHelpDownloadPlugin();
        ASSERT_EQ(answers.asked.size(), 1u) << c.name;
        EXPECT_EQ(answers.asked[0].text, main_text(c.message)) << c.name;
        // The two places where "../escape.txt" would land if unpacked in a folder directly below
        // the application data or the home folder.
        EXPECT_FALSE(exists(app_data + "/escape.txt")) << c.name;
        EXPECT_FALSE(exists(m_home / "escape.txt")) << c.name;
        const bool good = std::string(c.name) == "good";
        EXPECT_EQ(CUpdateManager::Instance().Is_plugin_installed(), good) << c.name;
        EXPECT_EQ(exists(CPluginInstaller::Get_plugin_folder() + "/gs"), good) << c.name;
        // The menu entry is greyed out exactly when the plug-in is installed.
        EXPECT_EQ((main.Get_menu().GetMenuState(ID_HELP_DOWNLOAD_PLUGIN, MF_BYCOMMAND) & MF_GRAYED) != 0, good)
            << c.name;
    }

    // A real PostScript and PDF file load through the loaders now.
    const std::string ps = m_home / "page.ps", pdf = m_home / "page.pdf";
    Write_file(ps, "%!PS\n0 0 1 setrgbcolor newpath 10 10 moveto 90 10 lineto 90 60 lineto closepath fill showpage\n");
    ASSERT_EQ(Run_program({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps},
                          m_home.Path()),
              0);
    for (const std::string& path : {ps, pdf})
    {
        Magick::Image image;
        CPallworthManager::Instance().CreateLoader(path.c_str()).Load(image, path.c_str());
        EXPECT_GT(image.columns(), 0u) << path;
    }
    // rfind with position 0 can match only at the start, so 0 means that PATH begins with the
    // plug-in folder and its interpreter is found before the system's.
    EXPECT_EQ(std::string(getenv("PATH")).rfind(CPluginInstaller::Get_plugin_folder() + ":", 0), 0u);

    // At the next start the plug-in counts as present only while its interpreter verifies.
    CUpdateManager::Instance().Release();
    EXPECT_TRUE(CUpdateManager::Instance().Is_plugin_installed());
    CUpdateManager::Instance().Release();
    // The ".sig" beside it is left as it was, so the changed interpreter no longer fits its
    // signature.
    Write_file(CPluginInstaller::Get_plugin_folder() + "/gs", "changed");
    EXPECT_FALSE(CUpdateManager::Instance().Is_plugin_installed());
}

// The archiver unpacks any format it knows, whatever the name, and each format lists the
// kind of an entry under a heading of its own: a link, an absolute path or ".." must be
// seen in the listing of every one of them, before anything is unpacked.
TEST(PluginArchive, LinksAbsolutePathsAndDotDotAreRefusedInEveryFormat)
{
    CTempFolder folder;
    const std::string inner = folder / "inner";
    std::filesystem::create_directories(inner);
    // Any text will do: only the listing is judged here, and nothing is unpacked or run.
    Write_file(inner + "/gs", "interpreter");
    Write_file(folder / "escape.txt", "outside");
    std::filesystem::create_symlink("/etc/passwd", inner + "/link");
    // A link to a folder matters as much as one to a file, since a later entry written through
    // "up/" would land in the parent folder.
    std::filesystem::create_directory_symlink("..", inner + "/up");
    const struct
    {
        const char* name;
        // With -snl a link is stored as a link, and with -spf a path is stored just as given, so
        // that the archive really holds the entry under test.
        std::vector<std::string> add;  // 7za arguments after "a -bd -t<format> <archive>", run in inner
        bool safe;
    } cases[] = {
        {"plain", {"gs"}, true},
        {"link to a file", {"-snl", "gs", "link"}, false},
        {"link to a folder", {"-snl", "gs", "up"}, false},
        {"absolute path", {"-spf", inner + "/gs"}, false},
        {"dot-dot path", {"-spf", "gs", "../escape.txt"}, false},
    };
    for (const char* format : {"7z", "tar", "zip"})
        for (const auto& c : cases)
        {
            // A file of its own for each of the fifteen pairs, such as "dot-dot path.zip", so no
            // archive starts with entries from another.
            const std::string archive = folder / (std::string(c.name) + "." + format);
            std::vector<std::string> arguments{"7za", "a", "-bd", std::string("-t") + format, archive};
            arguments.insert(arguments.end(), c.add.begin(), c.add.end());
            ASSERT_EQ(Run_program(arguments, inner), 0) << c.name << " " << format;
            EXPECT_EQ(CPluginInstaller::Is_safe_archive(archive), c.safe) << c.name << " " << format;
        }

    // Hard links exist in tar alone; the system's tar writes them.
    std::filesystem::create_hard_link(inner + "/gs", inner + "/hard");
    // tar stores the first name as a file and the second, sharing its inode, as a link entry that
    // points to it.
    ASSERT_EQ(Run_program({"tar", "cf", folder / "hard.tar", "gs", "hard"}, inner), 0);
    EXPECT_FALSE(CPluginInstaller::Is_safe_archive(folder / "hard.tar"));
    // Not an archive at all.
    Write_file(folder / "text.7z", "no archive");
    // A listing that cannot be had must count as a refusal, not as a listing without bad entries.
    EXPECT_FALSE(CPluginInstaller::Is_safe_archive(folder / "text.7z"));
}
