// Text in a Windows code page, decoded by the C library's converter (iconv), as the
// framework's charset conversions are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes as UTF-16, with U+FFFD for each byte the code page does not map (a sequence cut
// short at the end included); nothing when the converter knows no charset for the code page.
std::optional<std::u16string> Code_page_to_utf16(std::string_view bytes, unsigned code_page);
