// UTF-8, the encoding of the host names a Linux user types (città.txt): told
// apart from CP437 bytes, and read a character at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace dirweave {

/// True when the text holds a byte above 127 and all of it is well-formed
/// UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF): a Linux
/// name, shown by its characters. Any other text with high bytes is CP437.
bool IsUtf8Text(std::string_view text);

/// The character that begins at *at in a well-formed UTF-8 text; *at moves
/// past it.
char32_t NextUtf8(std::string_view text, std::size_t* at);

}  // namespace dirweave
