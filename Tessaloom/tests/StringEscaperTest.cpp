/*
 * Checks each keyword escaper by itself, without a group: what it takes from a source path, a
 * file's time or its own count, and how its settings pass through XML. The keywords for parts of
 * the path work on its text, so they are also given paths that name no file here. Date and time
 * need a real file, which Make_photo_file creates with a fixed modification time. Settings that a
 * loaded element leaves out keep their value, so the order of the loads on one object matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/tests/XmlTestSupport.h"
#include "libzorvel/tests/TempFolder.h"

namespace
{
// 2011-07-06 14:05:30 in the local time zone.
time_t Photo_time()
{
    // Years count from 1900 and months from 0, so 6 is July.
    struct tm local = {};
    local.tm_year = 2011 - 1900;
    local.tm_mon = 6;
    local.tm_mday = 6;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 30;
    // Lets mktime work out whether summer time applies. A fixed 0 would move the hour in zones
    // that have it in July, and the "14-05" expected below would fail there.
    local.tm_isdst = -1;
    return mktime(&local);
}

// A file whose modification time is the photo's.
std::string Make_photo_file(const CTempFolder& temp, const std::string& name)
{
    const std::string path = temp / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Write_file(path, "not really a photo");
    // The first entry is the access time, the second the modification time. They are set after the
    // write, which would otherwise put the current time back.
    const timespec times[2] = {{Photo_time(), 0}, {Photo_time(), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

std::string Now_formatted(const char* format)
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Room for 63 characters and the null; strftime leaves the contents unspecified when a result
    // does not fit, so formats passed here must stay shorter.
    char text[64];
    strftime(text, sizeof text, format, &local);
    return text;
}
}  // namespace

TEST(StringEscaper, SimpleKeywordsTakeTheirPartOfTheSourcePath)
{
    CTempFolder temp;
    const std::string beach = Make_photo_file(temp, "pics/holiday.beach.jpg");
    const std::string bare = Make_photo_file(temp, "my.pics/photo");
    CStringEscaperFilenameWithoutExtension filename;
    CStringEscaperExtension extension;
    CStringEscaperFolder folder;
    CStringEscaperPath path;
    // The extension starts after the last dot of the name itself: "my.pics/photo" has none, though
    // its folder has a dot. Both kinds of slash separate, even mixed in one path, and the folder
    // is only the nearest one, "2011" in "C:/Photos\2011/a.jpg". Directly under a drive it is
    // "C:", and without any separator it is empty.
    const struct
    {
        std::string source;
        const char *filename, *extension, *folder;
    } cases[] = {
        {beach, "holiday.beach", "jpg", "pics"},
        {bare, "photo", "", "my.pics"},
        {"D:\\pics\\IMG.0001.JPG", "IMG.0001", "JPG", "pics"},
        {"C:/Photos\\2011/a.jpg", "a", "jpg", "2011"},
        {"C:\\a.jpg", "a", "jpg", "C:"},
        {"a.jpg", "a", "jpg", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(filename.Escape(c.source.c_str()), c.filename) << c.source;
        EXPECT_EQ(extension.Escape(c.source.c_str()), c.extension) << c.source;
        EXPECT_EQ(folder.Escape(c.source.c_str()), c.folder) << c.source;
        EXPECT_EQ(path.Escape(c.source.c_str()), c.source);
    }
    // Names that differ only after the first dot stay apart.
    EXPECT_NE(filename.Escape("/p/IMG.0001.JPG"), filename.Escape("/p/IMG.0002.JPG"));
    EXPECT_EQ(CStringEscaperCopyrightSign().Escape(beach.c_str()), "\xC2\xA9");
}

TEST(StringEscaper, DateAndTimeComeFromTheFilesModificationTime)
{
    CTempFolder temp;
    const std::string photo = Make_photo_file(temp, "photo.jpg");
    CStringEscaperTime time_keyword;
    EXPECT_EQ(time_keyword.Escape(photo.c_str()), "14-05");

    CStringEscaperDate date;
    EXPECT_EQ(date.Escape(photo.c_str()), "Jul-06-2011");
    const struct
    {
        const char *format, *expected;
    } formats[] = {
        {"%b-%d-%Y", "Jul-06-2011"}, {"%b-%d-%y", "Jul-06-11"}, {"%d-%b-%Y", "06-Jul-2011"},
        {"%d-%b-%y", "06-Jul-11"},   {"%Y-%b-%d", "2011-Jul-06"}, {"%y-%b-%d", "11-Jul-06"},
        {"%m-%d-%Y", "07-06-2011"},  {"%m-%d-%y", "07-06-11"},   {"%d-%m-%Y", "06-07-2011"},
        {"%d-%m-%y", "06-07-11"},    {"%Y-%m-%d", "2011-07-06"}, {"%y-%m-%d", "11-07-06"},
        // Longer than the 15 characters the table's formats need: whole, never cut or overrun.
        {"%Y-%m-%d_%H-%M-%S %B %A", "2011-07-06_14-05-30 July Wednesday"},
    };
    for (const auto& f : formats)
    {
        libzorvel::CXmlNode element("date");
        // Only the format is given, so the object keeps its default of using the file's own time,
        // and each result still shows the 2011 date.
        element.Set_attribute("format", f.format);
        date.Load(element);
        EXPECT_EQ(date.Escape(photo.c_str()), f.expected) << f.format;
    }
}

TEST(StringEscaper, DateAndTimeUseTheCurrentTimeWhenAskedOrWhenTheFileIsMissing)
{
    CTempFolder temp;
    const std::string photo = Make_photo_file(temp, "photo.jpg");
    const std::string missing = temp / "missing.jpg";
    CStringEscaperDate date;
    CStringEscaperTime time_keyword;
    // Midnight may pass between this reading and the escaper's own, so a result may match either
    // this date or one taken afterwards. The minute is treated the same way below.
    const std::string today = Now_formatted("%b-%d-%Y");
    const std::string date_of_missing = date.Escape(missing.c_str());
    EXPECT_TRUE(date_of_missing == today || date_of_missing == Now_formatted("%b-%d-%Y")) << date_of_missing;

    // The photo exists and is dated 2011, so a current date can only come from this setting.
    date.Load(Xml("<date use_original_date=\"false\"/>"));
    time_keyword.Load(Xml("<time use_original_time=\"false\"/>"));
    const std::string now = Now_formatted("%H-%M");
    const std::string date_now = date.Escape(photo.c_str()), time_now = time_keyword.Escape(photo.c_str());
    EXPECT_TRUE(date_now == today || date_now == Now_formatted("%b-%d-%Y")) << date_now;
    EXPECT_TRUE(time_now == now || time_now == Now_formatted("%H-%M")) << time_now;
}

TEST(StringEscaper, CounterPadsToItsDigitsAndRestartsOnReset)
{
    CStringEscaperCounter counter;  // 2 digits from 1
    std::vector<std::string> names;
    for (int photo = 0; photo < 100; ++photo)
    {
        // Escape does not move the count; only the Step after it does. Two digits are a least
        // width, so the hundredth name is "100" and not cut.
        names.push_back(counter.Escape(""));
        counter.Step();
    }
    EXPECT_EQ(names.front(), "01");
    EXPECT_EQ(names[8], "09");
    EXPECT_EQ(names[98], "99");
    EXPECT_EQ(names.back(), "100");
    counter.Reset();
    EXPECT_EQ(counter.Escape(""), "01");

    const struct
    {
        const char* element;
        const char* first;
    } cases[] = {
        {"<counter digits=\"5\" start_value=\"0\"/>", "00000"},
        {"<counter digits=\"3\" start_value=\"1234\"/>", "1234"},
        {"<counter digits=\"1\" start_value=\"4294967295\"/>", "4294967295"},
        {"<counter digits=\"30\" start_value=\"7\"/>", "000000000000000000000000000007"},
        {"<counter digits=\"259\" start_value=\"7\"/>", "007"},  // the count keeps its low 8 bits
    };
    for (const auto& c : cases)
    {
        // Moves the count off its start, so the load has something to undo. Before the last case
        // it goes from 7 to 8, and "007" appears only because loading starts again at 7. That
        // case's 259 digits become 259 - 256 = 3.
        counter.Step();
        counter.Load(Xml(c.element));  // also restarts the count
        EXPECT_EQ(counter.Escape(""), c.first) << c.element;
    }
    // The last case left three digits and a count of 7, so one step gives "008".
    counter.Step();
    EXPECT_EQ(counter.Escape(""), "008");
}

TEST(StringEscaper, SettingsSaveAsAttributesAndLoadBack)
{
    EXPECT_EQ(Xml_text(CStringEscaperFolder().Save()), "<escaper/>");
    CStringEscaperTime time_keyword;
    CStringEscaperDate date;
    CStringEscaperCounter counter;
    EXPECT_EQ(Xml_text(time_keyword.Save()), "<time use_original_time=\"true\"/>");
    EXPECT_EQ(Xml_text(date.Save()), "<date format=\"%b-%d-%Y\" use_original_date=\"true\"/>");
    EXPECT_EQ(Xml_text(counter.Save()), "<counter digits=\"2\" start_value=\"1\"/>");

    // Only a leading 't' reads as true; a missing attribute keeps the setting.
    time_keyword.Load(Xml("<time use_original_time=\"yes\"/>"));
    EXPECT_FALSE(time_keyword.Uses_original_time());
    time_keyword.Load(Xml("<time use_original_time=\"t\"/>"));
    EXPECT_TRUE(time_keyword.Uses_original_time());
    date.Load(Xml("<date use_original_date=\"false\"/>"));
    EXPECT_FALSE(date.Uses_original_date());
    EXPECT_EQ(date.Get_format(), "%b-%d-%Y");
    counter.Load(Xml("<counter start_value=\"12\"/>"));
    EXPECT_EQ(counter.Get_digits(), 2u);
    EXPECT_EQ(counter.Get_start_value(), 12u);

    // Leaves out use_original_date, so the false loaded earlier stays and is saved along with the
    // new format.
    date.Load(Xml("<date format=\"%y-%m-%d\"/>"));
    CStringEscaperDate fresh_date;
    // A new date escaper starts with "%b-%d-%Y" and true, so both values checked next must have
    // come through the saved element.
    fresh_date.Load(date.Save());
    EXPECT_EQ(fresh_date.Get_format(), "%y-%m-%d");
    EXPECT_FALSE(fresh_date.Uses_original_date());
}
