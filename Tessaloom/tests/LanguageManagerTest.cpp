#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Tessaloom/formats/LanguageManager.h"
#include "libzorvel/tests/TempFolder.h"

TEST(LanguageManager, ShippedFileIsFoundBesideTheExecutableWhateverTheCurrentDirectory)
{
    CTempFolder elsewhere;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.Path());
    CLanguageManager& manager = CLanguageManager::Instance();
    std::filesystem::current_path(before);

    EXPECT_EQ(manager.Get_file_type_description("jpg"), "JPEG image");
    // The tree is parsed once and shared: two lookups give the very same text.
    const char* first = manager.Get_root().Get_child("file_type").Get_child("png").Get_attribute("description");
    const char* second = manager.Get_root().Get_child("file_type").Get_child("png").Get_attribute("description");
    EXPECT_EQ(first, second);
}

TEST(LanguageManager, MissingSectionItemOrKeyGivesAnEmptyText)
{
    CTempFolder temp;
    Write_file(temp / "language.xml", "<language><file_type><jpg name=\"x\"/></file_type></language>");
    const libzorvel::CXmlNode root = CLanguageManager::Load_file((temp / "language.xml").c_str());
    ASSERT_TRUE(root);
    EXPECT_EQ(CLanguageManager::Instance().Get_file_type_description("no_such_type"), "");
    EXPECT_FALSE(root.Get_child("no_section"));
    EXPECT_EQ(root.Get_child("file_type").Get_child("jpg").Get_attribute("description"), nullptr);
}

TEST(LanguageManager, UnreadableFileStopsTheProgramWithItsMessage)
{
    CTempFolder temp;
    Write_file(temp / "unclosed.xml", "<language><file_type><jpg description=\"JPEG\"/></file_type>");
    Write_file(temp / "empty.xml", "");
    for (const char* name : {"missing.xml", "unclosed.xml", "empty.xml"})
        EXPECT_EXIT(CLanguageManager::Load_file((temp / name).c_str()), testing::ExitedWithCode(1),
                    "can not open language file")
            << name;
}

TEST(LanguageManager, TextsArriveInTheCurrentCharset)
{
    CTempFolder temp;
    // Declared UTF-8: the current charset here is UTF-8 as well, so the bytes stay.
    Write_file(temp / "utf8.xml", "<?xml version='1.0' encoding='UTF-8' ?><l><s k=\"Caf\xC3\xA9\"/></l>");
    // No declaration: the file is read as GBK ("中文" is D6D0 CEC4 there).
    Write_file(temp / "gbk.xml", "<l><s k=\"\xD6\xD0\xCE\xC4\"/></l>");

    const libzorvel::CXmlNode utf8 = CLanguageManager::Load_file((temp / "utf8.xml").c_str());
    const libzorvel::CXmlNode gbk = CLanguageManager::Load_file((temp / "gbk.xml").c_str());
    EXPECT_STREQ(utf8.Get_child("s").Get_attribute("k"), "Caf\xC3\xA9");
    EXPECT_STREQ(gbk.Get_child("s").Get_attribute("k"), "\xE4\xB8\xAD\xE6\x96\x87");
}
