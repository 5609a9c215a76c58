// The window layer's rich text: any bytes are read as RTF into a document, which is written
// and read again; the second document must hold the same text, each character in the same
// format as far as RTF keeps it (family, size, weight, style, colour, or a picture).
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <string>
#include <vector>

#include "libzorvel/fuzz/FuzzSupport.h"
#include "platform/ui/RichTextCore.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace
{
// What RTF keeps of a character's format, as it takes effect.
std::string Kept(const QTextCharFormat& format)
{
    if (format.isImageFormat())
        return "picture";
    const QFont font = format.font();
    std::string kept = font.family().toStdString();
    const double points = font.pointSizeF();
    if (points > 0)
        kept += " " + std::to_string(static_cast<int>(std::clamp(points * 2 + 0.5, 1.0, 1e6))) + " half points";
    if (format.fontWeight() >= QFont::Bold)
        kept += " bold";
    if (format.fontItalic())
        kept += " italic";
    if (format.fontUnderline())
        kept += " underline";
    if (format.fontStrikeOut())
        kept += " struck";
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        kept += " " + format.foreground().color().name().toStdString();
    return kept;
}

struct SDocument
{
    QString text;
    std::vector<std::string> formats;  // of each character of the text's blocks
    std::string rtf;                   // the document written out
};

SDocument Read(const std::string& rtf)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    Rtf_insert(cursor, rtf);
    SDocument read{document.toRawText(), {}, Rtf_from_document(document)};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            read.formats.insert(read.formats.end(), static_cast<size_t>(it.fragment().length()), Kept(it.fragment().charFormat()));
    return read;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Ui_test_start();
        return true;
    }();
    (void)started;

    const SDocument first = Read(std::string(fuzz::Text(data, size)));
    const SDocument second = Read(first.rtf);
    fuzz::Check(second.text == first.text, "the written document reads back as the same text", first.rtf);
    const auto differs = std::mismatch(first.formats.begin(), first.formats.end(), second.formats.begin(), second.formats.end());
    if (differs.first != first.formats.end() || differs.second != second.formats.end())
    {
        const size_t at = static_cast<size_t>(differs.first - first.formats.begin());
        const std::string about = first.rtf + "\n-- character " + std::to_string(at) + ": " +
                                  (differs.first != first.formats.end() ? *differs.first : "none") + " read back as " +
                                  (differs.second != second.formats.end() ? *differs.second : "none");
        fuzz::Check(false, "the written document reads back in the same formats", about);
    }
    return 0;
}
