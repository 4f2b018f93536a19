/*
 * Cuts, trims, joins and renders byte strings, one byte to a character, keeping no state between
 * calls. Negative counts in Left and Right, a start below 1 in Mid and an over-long Join go to
 * Raise before anything is cut or copied. Columns and TrimView return views into the caller's
 * bytes, which must outlive them; the other text results are fresh copies.
 */
#include "text/text.h"

#include "text/errors.h"

namespace dirweave {

long Length(std::string_view t) { return static_cast<long>(t.size()); }

Text Left(std::string_view t, long n) {
  if (n < 0) Raise(kIllegalArgument);
  return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text Right(std::string_view t, long n) {
  if (n < 0) Raise(kIllegalArgument);
  // Catching long counts here keeps the subtraction below from wrapping round.
  if (static_cast<std::size_t>(n) >= t.size()) return Text(t);
  return Text(t.substr(t.size() - static_cast<std::size_t>(n)));
}

Text Mid(std::string_view t, long start) {
  if (start < 1) Raise(kIllegalArgument);
  // A start equal to the size still cuts the last byte: 3 in "ABC" gives "C".
  if (static_cast<std::size_t>(start) > t.size()) return Text();
  return Text(t.substr(static_cast<std::size_t>(start - 1)));
}

Text Upper(std::string_view t) {
  Text out(t);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Text TrimRight(std::string_view t) {
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  return Text(t.substr(0, n));
}

std::string_view Columns(std::string_view line, std::size_t from, std::size_t count) {
  // from must be at least 1, since from - 1 is the offset; a from past the end gives an empty
  // view.
  if (from > line.size()) return {};
  return line.substr(from - 1, count);
}

std::string_view TrimView(std::string_view t) {
  std::size_t b = 0, e = t.size();
  while (b < e && t[b] == ' ') ++b;
  while (e > b && t[e - 1] == ' ') --e;
  return t.substr(b, e - b);
}

Text TailAfterLast(std::string_view t, char ch) {
  std::size_t at = t.rfind(ch);
  if (at == std::string_view::npos) return Text(t);
  return Text(t.substr(at + 1));
}

Text NumberText(long n) {
  Text digits = std::to_string(n < 0 ? -n : n);
  return (n < 0 ? "-" : " ") + digits + " ";
}

Text Printable(std::string_view t) {
  static const char kHex[] = "0123456789abcdef";
  Text out;
  out.reserve(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(t[k]);
    // A C1 control in UTF-8 (U+0080-U+009F, bytes C2 80 to C2 9F): a UTF-8
    // terminal reads U+009B as the start of an escape sequence.
    if (c == 0xC2 && k + 1 < t.size() && static_cast<unsigned char>(t[k + 1]) >= 0x80 &&
        static_cast<unsigned char>(t[k + 1]) <= 0x9F) {
      unsigned char cp = static_cast<unsigned char>(t[++k]);
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
      continue;
    }
    if (c >= 32 && c != 127) {
      out += t[k];
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

Text Join(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  // Summed first, so that nothing is built for a refused text; exactly kMaxText bytes still pass.
  if (total > kMaxText) Raise(kIllegalArgument);
  Text out;
  out.reserve(total);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

}  // namespace dirweave
