// Private to platform/ui: RTF text to and from a Qt rich text document, the rich edit's
// streaming format. The subset: paragraphs, line breaks and tabs; bold, italic, underline,
// strike-out, font face and size, text colour; Unicode text; pictures as PNG or JPEG blips.
#pragma once

#include <string>

class QTextCursor;
class QTextDocument;

// The largest font size, in RTF's half points, that rich text editors take (1638 points).
constexpr int Rtf_largest_half_points = 3276;

// The whole document as RTF (UTF-8 code page, Unicode escapes for what is not ASCII).
std::string Rtf_from_document(const QTextDocument& document);
// The fragment between the cursor's anchor and position as RTF.
std::string Rtf_from_selection(const QTextCursor& cursor);
// Inserts the RTF text at the cursor (replacing its selection). Text that does not begin
// with "{\rtf" is inserted as plain text; groups and words outside the subset are skipped.
void Rtf_insert(QTextCursor& cursor, const std::string& rtf);
