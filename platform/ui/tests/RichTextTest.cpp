// The rich edit's RTF: what the writer writes, the reader reads back unchanged.
#include <gtest/gtest.h>

#include <vector>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include "platform/ui/RichTextCore.h"
#include "UiTestSupport.h"

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{
// Builds a document, writes it with Rtf_from_document, inserts the RTF into an empty document with
// Rtf_insert and compares the two. The first test compares raw text and the first character's
// family, the second the format of each run. The third starts from RTF written by hand, checks
// what was read, then sends that through the same round trip. Run formats are compared through
// described, which turns a list of runs or a document into one string that also serves as the
// failure message.
class RichTextTest : public ::testing::Test
{
protected:
    void SetUp() override { Ui_test_start(); }
};

// Takes UTF-16 code units one by one, so a text can hold half of a surrogate pair or a control
// character exactly where a case wants it.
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
    // The odd family names clash with RTF's own syntax: a semicolon ends a font table entry,
    // braces open and close groups and a backslash starts a control word. The leading and trailing
    // blanks must survive too, since they could pass for the blank that ends a control word.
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
        // The name goes in as a list of one, so the whole string, semicolons included, is a single
        // family.
        format.setFontFamilies({c.family});
        writer.insertText(c.text, format);
        const std::string rtf = Rtf_from_document(written);

        QTextDocument read;
        QTextCursor reader(&read);
        Rtf_insert(reader, rtf);
        // The raw text is compared because toPlainText replaces some characters, such as no-break
        // spaces, and would hide a difference in them.
        EXPECT_EQ(read.toRawText(), written.toRawText()) << c.name << "\n" << rtf;
        QTextCursor first(&read);
        // charFormat() describes the character before the cursor, so position 1 gives the format
        // of the first character.
        first.setPosition(1);
        EXPECT_EQ(first.charFormat().fontFamilies().toStringList(), QStringList{c.family}) << c.name << "\n" << rtf;
    }
}

namespace
{
struct SRun
{
    QString text;
    QTextCharFormat format;
};

// Without a valid colour the foreground stays unset, which summary tells apart from a colour that
// was set. Weight and size are set in either case.
QTextCharFormat Format(double points, bool bold = false, QColor colour = QColor())
{
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("Liberation Sans")});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    if (colour.isValid())
        format.setForeground(colour);
    return format;
}

// What the writer keeps of a format, as it takes effect.
QString summary(const QTextCharFormat& format)
{
    // Going through QFont fills in what the format leaves open: a format without a size shows the
    // default font's size, not 0.
    const QFont font = format.font();
    QString text = QStringLiteral("%1 %2pt").arg(font.family()).arg(font.pointSizeF());
    // Weights heavier than bold count as bold too; lighter ones leave no mark.
    if (format.fontWeight() >= QFont::Bold)
        text += QStringLiteral(" bold");
    if (format.fontItalic())
        text += QStringLiteral(" italic");
    if (format.fontUnderline())
        text += QStringLiteral(" underline");
    // The property is tested rather than the colour, so text with no colour of its own differs
    // from text set to black.
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        text += QLatin1Char(' ') + format.foreground().color().name();
    return text;
}

// The document's text in runs of one format each, as "[format]text", next runs of the same
// format joined.
QString described(const std::vector<SRun>& runs)
{
    // last starts empty and a summary never is, so the first run always gets its "[format]" mark.
    // Two 9 point runs "a" and "b" give "[Liberation Sans 9pt]ab", the same as one run "ab"; how a
    // document splits its fragments therefore makes no difference.
    QString text, last;
    for (const SRun& run : runs)
    {
        const QString format = summary(run.format);
        if (format != last)
            text += QLatin1Char('[') + format + QLatin1Char(']');
        last = format;
        text += run.text;
    }
    return text;
}

QString described(const QTextDocument& document)
{
    std::vector<SRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    {
        // A block boundary becomes a newline that borrows the format of the run before it, so the
        // break adds no format mark. When nothing precedes it, because the first block is empty,
        // it takes a default format.
        if (block != document.begin())
            runs.push_back({QStringLiteral("\n"), runs.empty() ? QTextCharFormat() : runs.back().format});
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs.push_back({it.fragment().text(), it.fragment().charFormat()});
    }
    return described(runs);
}
}

TEST_F(RichTextTest, WriteThenReadKeepsEachCharactersFormat)
{
    // The 10.5 point case needs the half-point steps in which \fs counts: it is \fs21. In the
    // surrogate case the low half DE00 was inserted with the plain format but is expected back in
    // the bold run, leaving only "b" plain.
    const struct
    {
        const char* name;
        std::vector<SRun> written;
        std::vector<SRun> read;  // empty: as written
    } cases[] = {
        {"bold, sizes and colour",
         {{QStringLiteral("a"), Format(8, true)}, {QStringLiteral("b"), Format(1638)}, {QStringLiteral("c"), Format(10.5, false, Qt::red)}},
         {}},
        {"a size past the largest goes as the largest", {{QStringLiteral("x"), Format(1e10)}}, {{QStringLiteral("x"), Format(1638)}}},
        {"a surrogate pair split over two formats takes its first half's",
         {{units({'a', 0xD83D}), Format(9, true)}, {units({0xDE00, 'b'}), Format(9)}},
         {{units({'a', 0xD83D, 0xDE00}), Format(9, true)}, {QStringLiteral("b"), Format(9)}}},
    };
    for (const auto& c : cases)
    {
        QTextDocument written;
        QTextCursor writer(&written);
        for (const SRun& run : c.written)
            writer.insertText(run.text, run.format);
        const std::string rtf = Rtf_from_document(written);

        QTextDocument read;
        QTextCursor reader(&read);
        Rtf_insert(reader, rtf);
        EXPECT_EQ(described(read), described(c.read.empty() ? c.written : c.read)) << c.name << "\n" << rtf;
    }
}

// Documents of other writers: text in the document's code page or a font's, and sizes out of
// range. What is read is kept when it is written and read again.
TEST_F(RichTextTest, ReadDecodesCodePagesAndBoundsSizes)
{
    // The same byte E0 is expected as a Latin or a Cyrillic letter depending on the code page or
    // the current font's charset. In the 1258 case CC is a combining grave accent: "a" and CC join
    // into U+00E0, and the byte E0 is that letter already, hence two equal units.
    const struct
    {
        const char* name;
        std::string rtf;
        QString text;
        QString family;   // of the first character, when given
        // 2482488888 does not fit a signed 32-bit integer, and \fs0 has to undo the \fs40 before
        // it; neither may leave a size on the character.
        bool usual_size;  // the first character has no size of its own
    } cases[] = {
        {"Western", R"({\rtf1\ansi\ansicpg1252 \'80 \'e0})", QString::fromUtf8("€ à"), {}, false},
        {"Cyrillic", R"({\rtf1\ansi\ansicpg1251 \'e0\'c1})", QString::fromUtf8("аБ"), {}, false},
        {"a byte the code page lacks", R"({\rtf1\ansi\ansicpg1252 a\'81b})", QString::fromUtf8("a\uFFFDb"), {}, false},
        {"a mark joined to its letter, and the last letter kept", R"({\rtf1\ansi\ansicpg1258 a\'cc\'e0})", units({0xE0, 0xE0}), {}, false},
        {"\\ansi alone is Western", R"({\rtf1\ansi \'80})", QString::fromUtf8("€"), {}, false},
        {"a code page the converter lacks is read as Latin-1", R"({\rtf1\ansi\ansicpg9999 \'80\'e0})", units({0x80, 0xE0}), {}, false},
        {"UTF-8", R"({\rtf1\ansi\ansicpg65001 \'e2\'82\'ac})", QString::fromUtf8("€"), {}, false},
        {"a font's charset",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Liberation Sans;}{\f1\fcharset204 Liberation Serif;}}\f1 \'e0\f0 \'e0})",
         QString::fromUtf8("аà"), QStringLiteral("Liberation Serif"), false},
        {"the default font's charset", R"({\rtf1\ansi\ansicpg1252\deff1{\fonttbl{\f1\fcharset204 Sans;}}\'e0})", QString::fromUtf8("а"), {}, false},
        {"\\plain goes back to the default font's charset",
         R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}\f1 \'e0\plain \'e0})", QString::fromUtf8("аà"), {}, false},
        {"double bytes", R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset128 Gothic;}}\f0 \'82\'a0\'8c\'ea})", QString::fromUtf8("あ語"), {}, false},
        {"a family name in its font's charset", R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset204 \'c0\'f0\'e8\'e0\'eb;}}\f0 x})",
         QStringLiteral("x"), QString::fromUtf8("Ариал"), false},
        {"a size past the largest", R"({\rtf1\ansi\fs2482488888 x})", QStringLiteral("x"), {}, true},
        {"a size of 0 after a size", R"({\rtf1\ansi\fs40\fs0 x})", QStringLiteral("x"), {}, true},
    };
    for (const auto& c : cases)
    {
        QTextDocument read;
        QTextCursor reader(&read);
        Rtf_insert(reader, c.rtf);
        EXPECT_EQ(read.toRawText(), c.text) << c.name;
        QTextCursor first(&read);
        first.setPosition(1);
        if (!c.family.isEmpty())
        {
            EXPECT_EQ(first.charFormat().fontFamilies().toStringList(), QStringList{c.family}) << c.name;
        }
        if (c.usual_size)
        {
            // An unset size also reads as 0 through fontPointSize(), so only the property shows
            // that none was stored.
            EXPECT_FALSE(first.charFormat().hasProperty(QTextFormat::FontPointSize)) << c.name << ": " << first.charFormat().fontPointSize();
        }

        const std::string rtf = Rtf_from_document(read);
        QTextDocument again;
        QTextCursor again_reader(&again);
        Rtf_insert(again_reader, rtf);
        // The second document is compared with the first one read, not with the case's RTF,
        // because the writer may spell the same content differently.
        EXPECT_EQ(described(again), described(read)) << c.name << "\n" << rtf;
    }
}
