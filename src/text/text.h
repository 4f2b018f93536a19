// Text operations over CP437 byte strings, with the edge rules every caller
// relies on. Positions count from 1; a bad count raises error 5.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace dirweave {

using Text = std::string;

/// The longest text the run can hold; a longer result is error 5.
inline constexpr std::size_t kMaxText = 32767;

/// Number of bytes.
long Length(std::string_view t);
/// The first n bytes (the whole text when n >= length; n < 0 is error 5).
Text Left(std::string_view t, long n);
/// The last n bytes (same rules as Left).
Text Right(std::string_view t, long n);
/// The bytes from position start to the end; start < 1 is error 5, a start past
/// the end gives the empty text.
Text Mid(std::string_view t, long start);
/// a-z turned to A-Z; every other byte unchanged.
Text Upper(std::string_view t);
/// Without trailing blanks (code 32 only).
Text TrimRight(std::string_view t);
/// What follows the last ch in t; the whole text when ch does not occur.
Text TailAfterLast(std::string_view t, char ch);
/// Sign place, digits, one trailing blank: 53 gives " 53 ".
Text NumberText(long n);
/// Columns from..from+count-1 of a line (from 1), as much of them as it has;
/// a view into the line, for the hot loops that cut every row.
std::string_view Columns(std::string_view line, std::size_t from, std::size_t count);
/// The view without blanks (code 32 only) at both ends.
std::string_view TrimView(std::string_view t);

/// The text with every byte below 32 and byte 127 shown as "\x" and two hex
/// digits, and every C1 control in UTF-8 (U+0080-U+009F) as "\u" and four: a
/// name from the host shown to the sysop (a host name can hold any byte but
/// "/" and NUL) can then neither send escape sequences to a terminal nor
/// break a line.
Text Printable(std::string_view t);

/// The pieces joined; a result over kMaxText bytes is error 5.
Text Join(std::initializer_list<std::string_view> pieces);

}  // namespace dirweave
