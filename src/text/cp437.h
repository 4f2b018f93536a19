// Code page 437: the character set of every text the tool handles.
#pragma once

#include <string>
#include <string_view>

namespace dirweave {

/// The Unicode code point of a CP437 byte (bytes below 128 are ASCII).
char32_t Cp437CodePoint(unsigned char byte);

/// The text in UTF-8, for showing CP437 on a terminal.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace dirweave
