// The rich edit's RTF: what the writer writes, the reader reads back unchanged.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include "platform/ui/RichTextCore.h"
#include "UiTestSupport.h"

namespace
{
class RichTextTest : public ::testing::Test
{
protected:
    void SetUp() override { Ui_test_start(); }
};

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t unit : list)
        text += QChar(unit);
    return text;
}
}

TEST_F(RichTextTest, WriteThenReadKeepsEveryCharacterAndFamilyName)
{
    const struct
    {
        const char* name;
        QString text;
        QString family;
    } cases[] = {
        {"plain", QStringLiteral("plain text"), QStringLiteral("Liberation Sans")},
        {"control characters", units({'a', 0x01, 'b', 0x1F, 0x0B, 0x0C, 0x1B, 0x7F, 'c', '\t'}), QStringLiteral("Liberation Serif")},
        {"non-ASCII family", QStringLiteral("x"), QString::fromUtf8("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91 \xC3\xA9")},
        {"';' in the family", QStringLiteral("y"), QStringLiteral("Semi;colon;")},
        {"blanks and escapes around the family", QStringLiteral("z"), QStringLiteral("  {Odd}\\Name\t ")},
        {"unpaired surrogates", units({'a', 0xD83D, 'b', 0xDE00, 'c', 0xD800}), units({'F', 0xDC00, 0xD801})},
        {"a surrogate pair", units({0xD83D, 0xDE00, 0x20AC}), units({0xD83D, 0xDE00})},
        {"RTF's own characters", QStringLiteral("{\\} ; ?"), QStringLiteral("Sans")},
    };
    for (const auto& c : cases)
    {
        QTextDocument written;
        QTextCursor writer(&written);
        QTextCharFormat format;
        format.setFontFamilies({c.family});
        writer.insertText(c.text, format);
        const std::string rtf = Rtf_from_document(written);

        QTextDocument read;
        QTextCursor reader(&read);
        Rtf_insert(reader, rtf);
        EXPECT_EQ(read.toRawText(), written.toRawText()) << c.name << "\n" << rtf;
        QTextCursor first(&read);
        first.setPosition(1);
        EXPECT_EQ(first.charFormat().fontFamilies().toStringList(), QStringList{c.family}) << c.name << "\n" << rtf;
    }
}
