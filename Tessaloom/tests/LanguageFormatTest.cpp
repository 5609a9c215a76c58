// Messages filled in from a language file that a user or a translator wrote: only a text
// that takes exactly the values passed ever reaches printf.
#include <gtest/gtest.h>

#include <string>

#include "Tessaloom/formats/LanguageFormat.h"
#include "Tessaloom/formats/LanguageManager.h"
#include "Tessaloom/wizard/LanguageSection.h"
#include "libzorvel/tests/TempFolder.h"

TEST(LanguageFormat, ConversionsAreCountedAsPrintfTakesThem)
{
    const struct
    {
        const char* format;
        const char* conversions;
    } cases[] = {
        {"Plain text", ""},
        {"100%% done", ""},
        {"%s failed: %d", "%s%d"},
        {"%-8.3f|%05u|%+d|% i", "%f%u%d%d"},
        {"%lld seconds, %hhu, %zu", "%lld%hhu%zu"},
        {"%ls", "%ls"},
        {"%*d", "%*%d"},
        {"%.*s", "%*%s"},
        {"%999s", "%s"},
        {"50%", "%?"},
        {"%n", "%?"},
        {"%1$s", "%?"},
        {"%m", "%?"},
        {"%1000s", "%?"},
        {"%.99999999f", "%?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printf_conversions(c.format), c.conversions) << c.format;
}

TEST(LanguageFormat, TranslationThatTakesTheValuesIsFilledIn)
{
    CTempFolder temp;
    Write_file(temp / "language.xml",
               "<language><process message_image_filter_count=\"Fotos: %-3u, Filter: %i\""
               " message_time_elapsed=\"%lld s (100%%)\"/></language>");
    const CLanguageSection process(CLanguageManager::Load_file((temp / "language.xml").c_str()), "process");
    EXPECT_EQ(process.Format("message_image_filter_count", 12u, 3), "Fotos: 12 , Filter: 3");
    EXPECT_EQ(process.Format("message_time_elapsed", 61ll), "61 s (100%)");
}

TEST(LanguageFormat, HostileTranslationGivesTheProgramsOwnText)
{
    CTempFolder temp;
    Write_file(temp / "language.xml",
               "<language>"
               "<process message_open_file_error=\"%s%s%s%n\""
               " message_complete=\"Fertig: %s\""
               " message_cpu_core_count=\"Prozessoren: 100%\""
               " message_time_elapsed=\"%d s\""
               " message_output_renamed=\"%2$s statt %1$s\""
               " message_thread_count=\"%*u\""
               " message_cancel=\"%d %u\""
               " message_write_file_error=\"%1000000000s\"/>"
               "<update message_new_version=\"Version %s ist da: %s\"/>"
               "<add_file/>"
               "</language>");
    const libzorvel::CXmlNode root = CLanguageManager::Load_file((temp / "language.xml").c_str());
    const CLanguageSection process(root, "process");
    EXPECT_EQ(process.Format("message_open_file_error", "/p/a.jpg"), "Could not open /p/a.jpg");
    EXPECT_EQ(process.Format("message_complete", 2), "Done. Errors: 2");
    EXPECT_EQ(process.Format("message_cpu_core_count", 8), "Processors: 8");
    EXPECT_EQ(process.Format("message_time_elapsed", 61ll), "Time taken: 61 seconds");
    EXPECT_EQ(process.Format("message_output_renamed", "/p/a.jpg", "/o/a_2.jpg"),
              "The result for /p/a.jpg is saved as /o/a_2.jpg: another photo of this run has that name");
    EXPECT_EQ(process.Format("message_thread_count", 4u), "Photos processed at once: 4");
    EXPECT_EQ(process.Format("message_cancel", 5u, 1), "Cancelled. Photos done: 5, errors: 1");
    EXPECT_EQ(process.Format("message_write_file_error", "/p/a.jpg"), "Could not save the result for /p/a.jpg");
    EXPECT_EQ(CLanguageSection(root, "update").Format("message_new_version", "2.0.0.1"),
              "Version 2.0.0.1 is available. Download it now?");
    // A text the file lacks is no message the user could read either.
    EXPECT_EQ(CLanguageSection(root, "add_file").Format("message_install_plugin", "a.pdf"),
              "a.pdf needs the PDF plug-in. Download and install it now?");
}

TEST(LanguageFormat, TextWithoutAnOwnTextOfTheProgramIsShownAsItStands)
{
    CTempFolder temp;
    Write_file(temp / "language.xml", "<language><process message_other=\"%s%s%n\"/></language>");
    const CLanguageSection process(CLanguageManager::Load_file((temp / "language.xml").c_str()), "process");
    EXPECT_EQ(process.Format("message_other", "/p/a.jpg"), "%s%s%n");
    // The program's own text is used only where it takes the values passed.
    EXPECT_EQ(process.Format("message_open_file_error", 3), "");
}
