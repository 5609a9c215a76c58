// Projects and profiles hold UTF-8 labelled so; documents from elsewhere are read through the
// charset they name, and the earlier versions' files, labelled GBK but holding UTF-8, keep
// loading as they were written.
#include <gtest/gtest.h>

#include <string>

#include "Tessaloom/formats/DocumentText.h"
#include "Tessaloom/tests/XmlTestSupport.h"

namespace
{
// "中文照片" and "é" in UTF-8, GBK and Latin-1.
const std::string chinese_utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x85\xA7\xE7\x89\x87";
// Two bytes a character here against three in UTF-8. D6 opens a two-byte UTF-8 sequence that D0
// cannot continue, so these bytes are never valid UTF-8.
const std::string chinese_gbk = "\xD6\xD0\xCE\xC4\xD5\xD5\xC6\xAC";
const std::string e_acute_utf8 = "\xC3\xA9", e_acute_latin1 = "\xE9";

// Puts the same raw bytes into an attribute and into element content, so one document checks both.
// The text is not escaped: it must hold no markup characters or double quotes.
std::string Document(const char* label, const std::string& text)
{
    std::string declaration = label ? std::string("<?xml version='1.0' encoding='") + label + "' ?>" : "";
    return declaration + "<project><files><file path=\"/p/" + text + ".jpg\"/></files><setup>" + text +
           "</setup></project>";
}
}  // namespace

TEST(DocumentText, DocumentsAreReadThroughTheirLabelAndEarlierFilesAsWritten)
{
    struct SCase
    {
        const char* what;
        const char* label;  // null: no declaration
        std::string bytes;
        std::string expected;  // in UTF-8
    };
    // The UTF-8 bytes under the GBK label also pair up as GBK lead and trail bytes (E4 B8, AD E6,
    // ...), so following the label alone would give six wrong characters and no error.
    const SCase cases[] = {
        {"UTF-8", "UTF-8", chinese_utf8, chinese_utf8},
        {"real GBK", "GBK", chinese_gbk, chinese_utf8},
        {"GBK named in small letters", "gbk", chinese_gbk, chinese_utf8},
        {"an earlier version's file: GBK label, UTF-8 bytes", "GBK", chinese_utf8, chinese_utf8},
        {"Latin-1", "ISO-8859-1", e_acute_latin1, e_acute_utf8},
        {"no declaration, UTF-8 bytes", nullptr, e_acute_utf8 + chinese_utf8, e_acute_utf8 + chinese_utf8},
        {"no declaration, GBK bytes", nullptr, chinese_gbk, chinese_utf8},
        {"plain ASCII", "GBK", "plain", "plain"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const libzorvel::CXmlNode read = Read_document_texts(Xml(Document(c.label, c.bytes).c_str()));
        ASSERT_TRUE(read);
        // The result is labelled UTF-8 whatever the source named, and a node reached through its
        // children must say the same.
        EXPECT_STREQ(read.Get_encoding(), "UTF-8");
        EXPECT_EQ(std::string(read.Get_child("files").Get_child("file").Get_attribute("path")), "/p/" + c.expected + ".jpg");
        EXPECT_EQ(std::string(read.Get_child("setup").Get_content()), c.expected);
        EXPECT_STREQ(read.Get_child("files").Get_child("file").Get_encoding(), "UTF-8");
    }
}

TEST(DocumentText, TextsInvalidInTheirCharsetOrAnUnknownCharsetAreRefused)
{
    // 0xFF starts no character in GBK, nor in UTF-8.
    EXPECT_FALSE(Read_document_texts(Xml(Document("GBK", "\xFF\xFE").c_str())));
    // E9 followed by a dot or a tag is not valid UTF-8 either, so falling back to UTF-8 could not
    // rescue this document.
    EXPECT_FALSE(Read_document_texts(Xml(Document("x-no-such-charset", e_acute_latin1).c_str())));
    EXPECT_FALSE(Read_document_texts(libzorvel::CXmlNode()));
}

TEST(DocumentText, NewElementsAreLabelledUtf8AndKeepTheirBytesWhenAppended)
{
    libzorvel::CXmlNode project = New_document_element("project");
    libzorvel::CXmlNode files = New_document_element("files");
    files.Create_child("file").Set_attribute("path", ("/p/" + chinese_utf8 + ".jpg").c_str());
    project.Append_child(files);
    EXPECT_EQ(Xml_text(project), "<project><files><file path=\"/p/" + chinese_utf8 + ".jpg\"/></files></project>");
    // Unlike the text compared above, this output must open with the declaration; rfind with
    // position 0 matches only at the very start.
    CDynamicBufferBase<char> written = project.ToString(true);
    EXPECT_EQ(std::string(written.Get_data()).rfind("<?xml version='1.0' encoding='UTF-8' ?>", 0), 0u);
}
