/*
 * Turns a range of a Qt document into RTF text. Both functions give CRtfWriter a range of
 * character positions, either the whole document or the cursor's selection. Write goes through
 * blocks and fragments and builds the body first, and on the way each new font family or colour
 * gets a number. Only then can the tables be written, although they stand in front of the body in
 * the output.
 */
#include "platform/ui/RichTextCore.h"

#include <QBuffer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "platform/base/HexText.h"

namespace
{
class CRtfWriter
{
public:
    // The range is in document positions, with to not included. Each call needs a new writer,
    // since fonts and colours gather in the members and are not cleared.
    std::string Write(const QTextDocument& document, int from, int to)
    {
        std::string body;
        bool first_block = true;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        {
            const int block_start = block.position(), block_end = block.position() + block.length() - 1;
            // A block that begins exactly at to still counts, so a selection that takes in a
            // paragraph break keeps it. With blocks at 0 to 2 and 3 to 5, the range 1 to 3 gives
            // the first block's text from 1, then \par, and no text of the second.
            if (block_end < from || block_start > to)
                continue;
            if (!first_block)
                body += "\\par\n";
            first_block = false;
            for (auto it = block.begin(); !it.atEnd(); ++it)
            {
                QTextFragment fragment = it.fragment();
                int start = std::max(fragment.position(), from), end = std::min(fragment.position() + fragment.length(), to);
                if (start >= end)
                    continue;
                QString text = fragment.text().mid(start - fragment.position(), end - start);
                QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat())
                {
                    body += picture(document, format.toImageFormat());
                    continue;
                }
                // Each run has its own group, so its formatting ends at the brace and no word has
                // to turn it off. The space ends the last word and is not text, so leading blanks
                // of the run survive.
                body.append("{").append(format_words(format)).append(" ").append(escaped(text)).append("}");
            }
        }
        std::string fonts = "{\\fonttbl";
        for (size_t i = 0; i < m_fonts.size(); ++i)
            fonts += "{\\f" + std::to_string(i) + "\\fnil " + escaped(m_fonts[i], true) + ";}";
        fonts += "}";
        // The empty first entry is the automatic colour 0, so colour_index numbers the real ones
        // from 1.
        std::string colours = "{\\colortbl ;";
        for (const QColor& c : m_colours)
            colours += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" + std::to_string(c.blue()) + ";";
        colours += "}";
        return "{\\rtf1\\ansi\\ansicpg65001\\deff0" + fonts + colours + "\n\\uc1\\pard " + body + "}";
    }

private:
    int font_index(const QString& family)
    {
        for (size_t i = 0; i < m_fonts.size(); ++i)
            if (m_fonts[i] == family)
                return static_cast<int>(i);
        m_fonts.push_back(family);
        return static_cast<int>(m_fonts.size() - 1);
    }
    int colour_index(const QColor& colour)
    {
        for (size_t i = 0; i < m_colours.size(); ++i)
            if (m_colours[i] == colour)
                return static_cast<int>(i + 1);
        m_colours.push_back(colour);
        return static_cast<int>(m_colours.size());
    }
    std::string format_words(const QTextCharFormat& format)
    {
        std::string words = "\\f" + std::to_string(font_index(format.font().family()));
        const qreal points = format.font().pointSizeF();
        // A font sized in pixels has no point size and gets no \fs. For 12 points the sum below is
        // 24.5, cut to 24.
        if (points > 0)
        {
            // Within what a reader takes, and in range before it becomes an int.
            const qreal half_points = std::clamp(points * 2 + 0.5, 1.0, static_cast<qreal>(Rtf_largest_half_points));
            words += "\\fs" + std::to_string(static_cast<int>(half_points));
        }
        if (format.fontWeight() >= QFont::Bold)
            words += "\\b";
        if (format.fontItalic())
            words += "\\i";
        if (format.fontUnderline())
            words += "\\ul";
        if (format.fontStrikeOut())
            words += "\\strike";
        if (format.hasProperty(QTextFormat::ForegroundBrush))
            words += "\\cf" + std::to_string(colour_index(format.foreground().color()));
        return words;
    }
    // Text of a run, or a family name of the font table: there ';' ends the name and the
    // reader trims the blanks around it, so both go as hexadecimal bytes, and the table reads
    // no \tab or \line, so every character outside printable ASCII goes as a Unicode escape.
    static std::string escaped(const QString& text, bool family = false)
    {
        const auto blank = [](QChar c) { return c == ' '; };
        // For " A B " first is 1 and last is 4, so only the outer blanks are escaped; for blanks
        // alone first is the length, so all of them are.
        const qsizetype first = std::find_if_not(text.begin(), text.end(), blank) - text.begin();
        const qsizetype last = std::find_if_not(text.rbegin(), text.rend(), blank).base() - text.begin();
        std::string out;
        for (qsizetype i = 0; i < text.size(); ++i)
        {
            const char16_t c = text[i].unicode();
            if (family && (c == ';' || (c == ' ' && (i < first || i >= last))))
                out += c == ';' ? "\\'3b" : "\\'20";
            else if (c == '\\' || c == '{' || c == '}')
                out += std::string("\\") + static_cast<char>(c);
            else if (!family && c == '\t')
                out += "\\tab ";
            else if (!family && (c == 0x2028 || c == '\n'))
                out += "\\line ";
            else if (!family && c == 0x2029)
                out += "\\par ";
            else if (c >= 0x20 && c < 0x80)
                out += static_cast<char>(c);
            else  // other control characters and every unit above ASCII, a lone surrogate too
                out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
        }
        return out;
    }
    static std::string picture(const QTextDocument& document, const QTextImageFormat& format)
    {
        QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
        QImage image = resource.value<QImage>();
        if (image.isNull())
            return std::string();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The goal sizes are in twips, 1440 to the inch, so 15 to a pixel means 96 pixels an inch:
        // 100 pixels give 1500.
        std::string out = "{\\pict\\pngblip\\picw" + std::to_string(image.width()) + "\\pich" + std::to_string(image.height()) +
                          "\\picwgoal" + std::to_string(image.width() * 15) + "\\pichgoal" + std::to_string(image.height() * 15) + "\n";
        for (int i = 0; i < png.size(); ++i)
        {
            Append_hex(out, static_cast<unsigned char>(png[i]), EHexCase::lower);
            if (i % 64 == 63)
                out += '\n';
        }
        return out + "}";
    }

    std::vector<QString> m_fonts;
    std::vector<QColor> m_colours;
};
}  // namespace

std::string Rtf_from_document(const QTextDocument& document)
{
    // characterCount includes the separator that ends the last block: a document holding "ab"
    // counts 3, and the range ends at 2.
    return CRtfWriter().Write(document, 0, document.characterCount() - 1);
}

std::string Rtf_from_selection(const QTextCursor& cursor)
{
    return CRtfWriter().Write(*cursor.document(), cursor.selectionStart(), cursor.selectionEnd());
}
