/*
 * Checks how a group of keyword escapers expands naming patterns, numbers photos and stores its
 * settings. Each test fills a group, by hand or with Add_naming_keywords, and reads it back
 * through Expanded or as XML text. Expanding leaves the counter where it stands: Step_all moves it
 * on and Reset_all takes it back to its start, so whoever numbers photos must expand and step as
 * one unit. Saved settings name no keyword and are matched to escapers by position.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/tests/XmlTestSupport.h"

namespace
{
// A keyword with a fixed replacement, for keywords that share their beginning.
class CFixedEscaper : public CStringEscaper
{
public:
    CFixedEscaper(const char* keyword, const char* text) : m_keyword(keyword), m_text(text) {}
    std::string Get_name() override { return m_keyword; }
    std::string Get_keyword() override { return m_keyword; }
    bool Configure() override { return true; }
    // The source plays no part, so the text of an expansion shows which keyword was matched.
    std::string Escape(const char*) override { return m_text; }

private:
    std::string m_keyword, m_text;
};

std::string Expanded(CStringEscaperGroup& group, const char* pattern, const char* source)
{
    // The buffer lives only until the return; the string takes its characters, up to the first
    // null, before that.
    CDynamicBufferBase<char> text = group.Expand(pattern, source);
    return text.Get_data();
}
}  // namespace

TEST(StringEscaperGroup, PatternKeepsEverythingButWholeKeywords)
{
    CStringEscaperGroup group;
    group.Add_escaper(new CStringEscaperFolder);
    group.Add_escaper(new CStringEscaperFilenameWithoutExtension);
    group.Add_escaper(new CStringEscaperExtension);
    group.Add_escaper(new CStringEscaperPath);
    // "[Count" has no closing bracket and begins "[Counter]" too. In that pattern it takes six
    // characters and leaves "er]" as plain text, giving "short" + "er]"; a match of the longer
    // keyword would give "long".
    group.Add_escaper(new CFixedEscaper("[Count", "short"));
    group.Add_escaper(new CFixedEscaper("[Counter]", "long"));
    const char* source = "C:\\a\\b\\pic.one.jpg";
    const struct
    {
        const char *pattern, *expanded;
    } cases[] = {
        {"[Folder]_[Filename].[Ext]", "b_pic.one.jpg"},
        {"x[Fil", "x[Fil"},
        {"[filename]", "[filename]"},
        {"abc[Fold", "abc[Fold"},
        {"[[Ext]]", "[jpg]"},
        {"[Counter]", "shorter]"},  // the shorter keyword wins where both begin
        {"[Path]", "C:\\a\\b\\pic.one.jpg"},
        {"plain name", "plain name"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(group, c.pattern, source), c.expanded) << c.pattern;
    // A replacement is never scanned for keywords again.
    EXPECT_EQ(Expanded(group, "[Path]", "/x/[Ext]/y.png"), "/x/[Ext]/y.png");
}

TEST(StringEscaperGroup, RunStepsTheCounterOncePerPhotoUnderTheNamingLock)
{
    CStringEscaperGroup group;
    Add_naming_keywords(group);
    group.Load(Xml("<escaper_group><counter digits=\"3\" start_value=\"5\"/></escaper_group>"));
    std::mutex naming_lock;
    std::vector<std::string> names;
    for (int run = 0; run < 2; ++run)
    {
        // After 20 steps from 5 the count stands at 25; without this the second run would go on
        // from there.
        group.Reset_all();
        names.clear();
        std::vector<std::thread> jobs;
        for (int job = 0; job < 4; ++job)
            jobs.emplace_back([&, job] {
                for (int photo = 0; photo < 5; ++photo)
                {
                    const std::string source = "/in/j" + std::to_string(job) + "p" + std::to_string(photo) + ".jpg";
                    // Held from the expansion to the step: two jobs that both expanded before
                    // either stepped would get the same number. It also guards the names vector,
                    // which the jobs share.
                    std::lock_guard<std::mutex> lock(naming_lock);
                    names.push_back(Expanded(group, "[Counter]_[Filename]", source.c_str()));
                    group.Step_all();
                }
            });
        for (std::thread& job : jobs)
            job.join();
        std::set<std::string> counters;
        // The counter is padded to three digits here, so three characters hold all of it and the
        // set's text order is number order.
        for (const std::string& name : names)
            counters.insert(name.substr(0, 3));
        // Four jobs of five photos take 20 numbers, 5 to 5 + 20 - 1 = 24, and a set of 20 means
        // none came twice. Which photo gets which number depends on the threads and is left
        // unchecked.
        ASSERT_EQ(counters.size(), 20u) << "run " << run;
        EXPECT_EQ(*counters.begin(), "005");
        EXPECT_EQ(*counters.rbegin(), "024");
    }
}

TEST(StringEscaperGroup, SettingsSaveInKeywordOrderAndLoadBackByPosition)
{
    CStringEscaperGroup group;
    Add_naming_keywords(group);
    // "[Counter]" < "[Date]" < "[Ext]" < "[Filename]" < "[Folder]" < "[Time]" byte by byte.
    EXPECT_EQ(Xml_text(group.Save()),
              "<escaper_group><counter digits=\"2\" start_value=\"1\"/>"
              "<date format=\"%b-%d-%Y\" use_original_date=\"true\"/><escaper/><escaper/><escaper/>"
              "<time use_original_time=\"true\"/></escaper_group>");

    const char* saved =
        "<escaper_group><counter digits=\"4\" start_value=\"100\"/>"
        "<date format=\"%y-%m-%d\" use_original_date=\"false\"/><escaper/><escaper/><escaper/>"
        "<time use_original_time=\"false\"/><escaper/></escaper_group>";
    group.Load(Xml(saved));
    CStringEscaperGroup reloaded;
    Add_naming_keywords(reloaded);
    reloaded.Load(group.Save());
    std::string expected(saved);
    // The last match is the seventh child, after the time element; the three before it belong to
    // escapers and must stay in the expected text.
    expected.replace(expected.rfind("<escaper/>"), 10, "");  // the extra child was ignored
    EXPECT_EQ(Xml_text(reloaded.Save()), expected);
    EXPECT_EQ(Expanded(reloaded, "[Counter]", "a.jpg"), "0100");

    // A file with fewer children changes only the first escapers.
    CStringEscaperGroup old;
    Add_naming_keywords(old);
    old.Load(Xml("<escaper_group><counter digits=\"1\" start_value=\"9\"/></escaper_group>"));
    EXPECT_EQ(Xml_text(old.Save()),
              "<escaper_group><counter digits=\"1\" start_value=\"9\"/>"
              "<date format=\"%b-%d-%Y\" use_original_date=\"true\"/><escaper/><escaper/><escaper/>"
              "<time use_original_time=\"true\"/></escaper_group>");
    old.Load(libzorvel::CXmlNode());  // no element: nothing changes
    EXPECT_EQ(Expanded(old, "[Counter]", "a.jpg"), "9");
}
