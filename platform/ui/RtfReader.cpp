/*
 * Parses RTF text and inserts what it describes into a Qt document at the caller's cursor.
 * Rtf_insert opens an edit block and hands the text to CRtfReader, whose Read loop walks the bytes
 * once and routes them by the destination of the current group. Formatting and destination live in
 * SReadState, saved at '{' and restored at '}', while the tables, the picture digits and the
 * undecoded bytes are shared by all groups. Text bytes wait in m_bytes until flush decodes them,
 * so they have to be flushed before the format or font they were read under changes.
 */
#include "platform/ui/RichTextCore.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "platform/base/CodePage.h"

namespace
{
enum class EDestination
{
    text,
    skip,
    font_table,
    colour_table,
    picture
};

// What a group inherits from the one around it. Read copies it whole to the stack and back, so a
// field added here is undone at the closing brace; whatever must outlive a group belongs in
// CRtfReader.
struct SReadState
{
    QTextCharFormat format;
    EDestination destination = EDestination::text;
    int font = -1;       // font table entry being read
    int text_font = -1;  // font of the text, -1 for the document's default
    int skip_after_unicode = 1;
};

// The code page a font's \fcharset names; 0 for the ANSI, default and symbol charsets and
// those without one, whose text is in the document's code page.
unsigned code_page_of_charset(long charset)
{
    static const struct
    {
        long charset;
        unsigned code_page;
    } table[] = {{77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},  {136, 950},  {161, 1253},
                 {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
                 {238, 1250}, {254, 437}};
    for (const auto& row : table)
        if (row.charset == charset)
            return row.code_page;
    return 0;
}

// Reads one RTF text once. It holds references to the cursor and the text, so both must outlive
// it. Its tables are filled as the text goes by, so a font or colour is known only to the words
// after it.
class CRtfReader
{
public:
    CRtfReader(QTextCursor& cursor, const std::string& rtf) : m_cursor(cursor), m_rtf(rtf) {}

    void Read()
    {
        SReadState state;
        // The format at the cursor is the starting point, so RTF that names no font or size takes
        // on the look of its surroundings; \plain goes back to it through m_base.
        state.format = m_cursor.charFormat();
        m_base = state.format;
        std::vector<SReadState> stack;
        size_t i = 0;
        while (i < m_rtf.size())
        {
            const char c = m_rtf[i];
            if (c == '{')
            {
                // Pending bytes belong to the outer group and go in with its format and font
                // before a word inside can change either.
                flush(state);
                stack.push_back(state);
                ++i;
                // \* marks a destination that a reader may ignore. The group starts out skipped,
                // and only \fonttbl, \colortbl or \pict can still claim it.
                if (m_rtf.compare(i, 2, "\\*") == 0)
                {
                    state.destination = EDestination::skip;
                    i += 2;
                }
                continue;
            }
            if (c == '}')
            {
                // The text goes in and the group's font or picture is stored while its own state
                // still stands; the pop below then drops that state.
                flush(state);
                end_group(state);
                if (stack.empty())
                    break;
                state = stack.back();
                stack.pop_back();
                ++i;
                continue;
            }
            if (c == '\\')
            {
                i = control(state, i + 1);
                continue;
            }
            // Raw line breaks only lay out the RTF source, picture digits included; paragraphs of
            // the text come as \par.
            if (c == '\r' || c == '\n')
            {
                ++i;
                continue;
            }
            if (state.destination == EDestination::picture)
                m_hex += c;
            else if (state.destination == EDestination::font_table)
                font_name_byte(c, true);
            else if (state.destination == EDestination::colour_table)
            {
                if (c == ';')
                {
                    // An entry without a component word becomes an invalid colour, which \cf
                    // treats as automatic: "{\colortbl ;\red255;}" gives an invalid entry 0 and a
                    // red entry 1. The colour goes back to black so that components left out count
                    // as 0.
                    m_colours.push_back(m_colour_set ? m_colour : QColor());
                    m_colour = QColor(0, 0, 0);
                    m_colour_set = false;
                }
            }
            else if (state.destination == EDestination::text)
                m_bytes += c;
            ++i;
        }
        // The text may end without its closing braces, so what is pending goes in here. flush
        // returns early when there are no bytes, so a waiting high surrogate needs its own call.
        flush(state);
        flush_high();
    }

private:
    // Handles what follows a backslash, i being the index after it, and returns the index where
    // reading goes on. A letter starts a control word; anything else is a symbol of one character
    // or a hexadecimal byte.
    size_t control(SReadState& state, size_t i)
    {
        if (i >= m_rtf.size())
            return i;
        const char c = m_rtf[i];
        if (!isalpha(static_cast<unsigned char>(c)))
        {
            if (c == '\'' && i + 2 < m_rtf.size() + 0)
            {
                // \'e9 gives byte 233. It stays a raw byte because the code page decides its
                // meaning and one character may take two: \'82\'a0 in code page 932 is a single
                // character.
                const char byte = static_cast<char>(std::strtol(m_rtf.substr(i + 1, 2).c_str(), nullptr, 16));
                if (state.destination == EDestination::text)
                    m_bytes += byte;
                else if (state.destination == EDestination::font_table)
                    font_name_byte(byte, false);
                return i + 3;
            }
            if (state.destination == EDestination::font_table && (c == '\\' || c == '{' || c == '}'))
                font_name_byte(c, false);
            if (state.destination == EDestination::text)
            {
                if (c == '~')
                    add_text(state, QString(QChar(0xA0)));
                else if (c == '_')
                    add_text(state, QString(QChar(0x2011)));
                else if (c == '\\' || c == '{' || c == '}')
                    m_bytes += c;
                else if (c == '\n' || c == '\r')
                    paragraph(state);
            }
            return i + 1;
        }
        size_t start = i;
        while (i < m_rtf.size() && isalpha(static_cast<unsigned char>(m_rtf[i])))
            ++i;
        const std::string word = m_rtf.substr(start, i - start);
        bool has_number = false;
        long number = 0;
        size_t digits = i;
        // A minus sign belongs to the word only when a digit follows. \b0 arrives in word_ as "b"
        // with the number 0, \b as "b" without a number.
        if (digits < m_rtf.size() && (m_rtf[digits] == '-' || isdigit(static_cast<unsigned char>(m_rtf[digits]))))
        {
            size_t j = digits + (m_rtf[digits] == '-' ? 1 : 0);
            while (j < m_rtf.size() && isdigit(static_cast<unsigned char>(m_rtf[j])))
                ++j;
            if (j > digits + (m_rtf[digits] == '-' ? 1 : 0))
            {
                has_number = true;
                number = std::strtol(m_rtf.substr(digits, j - digits).c_str(), nullptr, 10);
                i = j;
            }
        }
        // One space ends a control word and is not text; a second one is.
        if (i < m_rtf.size() && m_rtf[i] == ' ')
            ++i;
        i = word_(state, word, has_number, number, i);
        return i;
    }

    size_t word_(SReadState& state, const std::string& word, bool has_number, long number, size_t next)
    {
        const bool on = !has_number || number != 0;
        if (word == "fonttbl")
            state.destination = EDestination::font_table;
        else if (word == "colortbl")
            state.destination = EDestination::colour_table;
        else if (word == "pict")
        {
            state.destination = EDestination::picture;
            m_hex.clear();
            m_picture_known = false;
        }
        else if (word == "pngblip" || word == "jpegblip")
            m_picture_known = true;
        else if (word == "ansicpg")
            m_code_page = number > 0 && number <= 65535 ? static_cast<unsigned>(number) : 0;
        else if (word == "deff")
            m_default_font = static_cast<int>(number);
        else if (state.destination == EDestination::font_table)
        {
            if (word == "f")
            {
                // A new entry clears what the last one left. The number goes into the state, so it
                // ends with the entry's group.
                state.font = static_cast<int>(number);
                m_font_name.clear();
                m_font_bytes.clear();
                m_font_blanks = 0;
                m_font_name_done = false;
                m_font_code_page = 0;
            }
            else if (word == "fcharset")
                m_font_code_page = code_page_of_charset(number);
            else if (word == "u" && has_number)
            {
                if (!m_font_name_done)
                {
                    flush_font_bytes();
                    m_font_name += QChar(static_cast<char16_t>(number < 0 ? number + 65536 : number));
                }
                return skip_fallback(next, state.skip_after_unicode);
            }
        }
        else if (state.destination == EDestination::colour_table)
        {
            m_colour_set = true;
            if (word == "red")
                m_colour.setRed(static_cast<int>(number));
            else if (word == "green")
                m_colour.setGreen(static_cast<int>(number));
            else if (word == "blue")
                m_colour.setBlue(static_cast<int>(number));
        }
        else if (state.destination != EDestination::text)
            return next;
        else if (is_skipped_destination(word))
            state.destination = EDestination::skip;
        else
        {
            // The pending bytes were read under the format and font so far, so they go in before
            // the word changes either or adds text of its own.
            flush(state);
            if (word == "par")
                paragraph(state);
            else if (word == "line")
                add_text(state, QString(QChar(0x2028)));
            else if (word == "tab")
                add_text(state, QStringLiteral("\t"));
            else if (word == "emdash")
                add_text(state, QString(QChar(0x2014)));
            else if (word == "endash")
                add_text(state, QString(QChar(0x2013)));
            else if (word == "bullet")
                add_text(state, QString(QChar(0x2022)));
            else if (word == "lquote")
                add_text(state, QString(QChar(0x2018)));
            else if (word == "rquote")
                add_text(state, QString(QChar(0x2019)));
            else if (word == "ldblquote")
                add_text(state, QString(QChar(0x201C)));
            else if (word == "rdblquote")
                add_text(state, QString(QChar(0x201D)));
            else if (word == "u" && has_number)
            {
                // RTF writes the unit as a signed 16-bit number: -10179 + 65536 = 55357, the high
                // surrogate 0xD83D.
                add_unit(state, static_cast<char16_t>(number < 0 ? number + 65536 : number));
                return skip_fallback(next, state.skip_after_unicode);
            }
            else if (word == "uc")
                state.skip_after_unicode = static_cast<int>(number);
            else if (word == "b")
                state.format.setFontWeight(on ? QFont::Bold : QFont::Normal);
            else if (word == "i")
                state.format.setFontItalic(on);
            else if (word == "ul")
                state.format.setFontUnderline(on);
            else if (word == "ulnone")
                state.format.setFontUnderline(false);
            else if (word == "strike")
                state.format.setFontStrikeOut(on);
            else if (word == "fs")
                font_size(state, has_number, number);
            else if (word == "f")
            {
                // The number also picks the code page of the bytes to come; the family changes
                // only if the table has named this font.
                state.text_font = static_cast<int>(number);
                if (m_font_names.count(state.text_font))
                    state.format.setFontFamilies({m_font_names[state.text_font]});
            }
            else if (word == "cf")
            {
                // Entry 0 is the first of the table, usually the empty "auto" colour.
                if (number >= 0 && static_cast<size_t>(number) < m_colours.size() && m_colours[static_cast<size_t>(number)].isValid())
                    state.format.setForeground(m_colours[static_cast<size_t>(number)]);
                else
                    state.format.clearForeground();
            }
            else if (word == "plain")
            {
                state.format = m_base;
                state.text_font = -1;
            }
        }
        return next;
    }

    // Destinations whose text is not part of the body. They are listed because a group with an
    // unknown word and no \* has its text inserted. Of a field only the instruction is skipped, so
    // its result goes in as ordinary text.
    static bool is_skipped_destination(const std::string& word)
    {
        static const char* const skipped[] = {"stylesheet", "info", "header", "footer", "headerl", "headerr", "footerl",
                                              "footerr", "footnote", "listtable", "listoverridetable", "rsidtbl",
                                              "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
                                              "datastore", "object", "fldinst", "filetbl", "revtbl", "pgdsctbl"};
        for (const char* s : skipped)
            if (word == s)
                return true;
        return false;
    }

    size_t skip_fallback(size_t i, int count)
    {
        for (int n = 0; n < count && i < m_rtf.size(); ++n)
        {
            if (m_rtf[i] == '{' || m_rtf[i] == '}')
                break;
            if (m_rtf[i] == '\\')
            {
                if (i + 1 < m_rtf.size() && m_rtf[i + 1] == '\'')
                    i += 4;
                else
                {
                    ++i;
                    while (i < m_rtf.size() && isalnum(static_cast<unsigned char>(m_rtf[i])))
                        ++i;
                    if (i < m_rtf.size() && m_rtf[i] == ' ')
                        ++i;
                }
            }
            else
                ++i;
        }
        return i;
    }

    // A size in half points; one outside what rich text editors take is the text's usual size.
    void font_size(SReadState& state, bool has_number, long half_points)
    {
        // 24 half points become 12 points; 0, 3277 or a missing number leads to the size at the
        // cursor, or to no size if there is none.
        if (has_number && half_points >= 1 && half_points <= Rtf_largest_half_points)
            state.format.setFontPointSize(static_cast<qreal>(half_points) / 2);
        else if (m_base.hasProperty(QTextFormat::FontPointSize))
            state.format.setFontPointSize(m_base.fontPointSize());
        else
            state.format.clearProperty(QTextFormat::FontPointSize);
    }

    // A high surrogate waits for its low one; without it, it goes in as it stands. The pair
    // goes in as one character, in the format of its first half.
    void add_unit(const SReadState& state, char16_t unit)
    {
        // 0xD83D and then 0xDE00 go in as one character, U+1F600. The format was kept with the
        // first half because a format word may stand between the two.
        if (m_high && QChar::isLowSurrogate(unit))
        {
            const QChar pair[] = {QChar(m_high), QChar(unit)};
            m_high = 0;
            m_cursor.insertText(QString(pair, 2), m_high_format);
            return;
        }
        flush_high();
        if (QChar::isHighSurrogate(unit))
        {
            m_high = unit;
            m_high_format = state.format;
        }
        else
            add_text(state, QString(QChar(unit)));
    }

    // add_text, paragraph and end_group call this before they insert, so a high surrogate left
    // alone keeps its place in the text.
    void flush_high()
    {
        if (!m_high)
            return;
        const QChar high(m_high);
        m_high = 0;
        m_cursor.insertText(QString(high), m_high_format);
    }

    void add_text(const SReadState& state, const QString& text)
    {
        flush_high();
        m_cursor.insertText(text, state.format);
    }

    void paragraph(const SReadState& state)
    {
        flush_high();
        m_cursor.insertBlock();
        m_cursor.setCharFormat(state.format);
    }

    // Bytes of text read since the last formatting change, decoded as the document's code page.
    void flush(const SReadState& state)
    {
        if (m_bytes.empty())
            return;
        QString text = decoded(m_bytes, code_page_of(state.text_font));
        m_bytes.clear();
        add_text(state, text);
    }

    // A byte of a family name: ';' ends the name unless escaped, and blanks written as they
    // are around it are not part of it.
    void font_name_byte(char c, bool literal)
    {
        if (m_font_name_done)
            return;
        if (literal && c == ';')
        {
            m_font_name_done = true;
            return;
        }
        const bool blank = literal && (c == ' ' || c == '\t');
        if (blank && m_font_name.isEmpty() && m_font_bytes.empty())
            return;
        m_font_bytes += c;
        // Counts only the blanks at the very end: the one inside "Times New" is forgotten at the
        // N, while those after the last letter are left for end_group to cut.
        m_font_blanks = blank ? m_font_blanks + 1 : 0;
    }

    void flush_font_bytes()
    {
        m_font_name += decoded(m_font_bytes, m_font_code_page ? m_font_code_page : m_code_page);
        m_font_bytes.clear();
        m_font_blanks = 0;
    }

    // A font of -1 means the \deff one. A font that is not in the table, or is stored with 0,
    // gives the document's code page.
    unsigned code_page_of(int font) const
    {
        auto found = m_font_code_pages.find(font < 0 ? m_default_font : font);
        return found != m_font_code_pages.end() && found->second ? found->second : m_code_page;
    }

    // Text bytes in a code page; ASCII as it is, and bytes of a code page the system's
    // converter does not know as Latin-1.
    static QString decoded(const std::string& bytes, unsigned code_page)
    {
        const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
        if (!std::all_of(bytes.begin(), bytes.end(), ascii))
            if (std::optional<std::u16string> text = Code_page_to_utf16(bytes, code_page))
                return QString::fromUtf16(text->data(), static_cast<qsizetype>(text->size()));
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    void end_group(const SReadState& state)
    {
        // The font is still -1 at the end of a table whose entries have groups of their own, so
        // nothing is stored there. The trailing blanks are cut first, as flush_font_bytes sets
        // their count to 0.
        if (state.destination == EDestination::font_table && state.font >= 0)
        {
            m_font_bytes.resize(m_font_bytes.size() - m_font_blanks);
            flush_font_bytes();
            m_font_names[state.font] = m_font_name;
            m_font_code_pages[state.font] = m_font_code_page;
            m_font_name.clear();
        }
        if (state.destination == EDestination::picture && m_picture_known)
        {
            // fromHex passes over characters that are not digits, and loadFromData tells the
            // format from the data, so it does not matter which blip word was read. Data that does
            // not load leaves no picture.
            QByteArray data = QByteArray::fromHex(QByteArray::fromStdString(m_hex));
            QImage image;
            if (image.loadFromData(data))
            {
                flush_high();
                // The counter is shared by all readers, so a picture read later into the same
                // document does not take the name, and with it the image, of an earlier one.
                QString name = QStringLiteral("rtf-picture-%1").arg(++s_pictures);
                m_cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
                QTextImageFormat picture;
                picture.setName(name);
                picture.setWidth(image.width());
                picture.setHeight(image.height());
                m_cursor.insertImage(picture);
            }
            m_hex.clear();
            m_picture_known = false;
        }
    }

    QTextCursor& m_cursor;
    const std::string& m_rtf;
    QTextCharFormat m_base;
    std::string m_bytes;
    unsigned m_code_page = 1252;  // \ansi alone is Windows' Western code page
    int m_default_font = -1;
    std::map<int, QString> m_font_names;
    std::map<int, unsigned> m_font_code_pages;  // 0: the document's
    unsigned m_font_code_page = 0;              // of the font table entry being read
    QString m_font_name;
    std::string m_font_bytes;  // of the family name, not decoded yet
    size_t m_font_blanks = 0;  // literal blanks that end m_font_bytes
    bool m_font_name_done = false;
    std::vector<QColor> m_colours;
    QColor m_colour{0, 0, 0};
    bool m_colour_set = false;
    std::string m_hex;
    bool m_picture_known = false;
    char16_t m_high = 0;
    QTextCharFormat m_high_format;
    static inline int s_pictures = 0;
};
}  // namespace

void Rtf_insert(QTextCursor& cursor, const std::string& rtf)
{
    // One edit block makes the removal and all the insertions a single undo step.
    cursor.beginEditBlock();
    // Comes before the reader starts, since Read takes its base format from the cursor as the
    // removal leaves it.
    cursor.removeSelectedText();
    if (rtf.compare(0, 5, "{\\rtf") != 0)
        cursor.insertText(QString::fromUtf8(rtf.c_str()));
    else
        CRtfReader(cursor, rtf).Read();
    cursor.endEditBlock();
}

