#include "pages/html.h"

#include <string>

#include "text/cp437.h"
#include "text/utf8.h"

namespace dirweave {
namespace {

// A character reference, written into buf from its end.
std::string_view Reference(char32_t cp, char (&buf)[16]) {
  char* end = buf + sizeof buf;
  char* at = end;
  *--at = ';';
  for (; cp; cp /= 10) *--at = static_cast<char>('0' + cp % 10);
  *--at = '#';
  *--at = '&';
  return std::string_view(at, static_cast<std::size_t>(end - at));
}

// The replacement of one byte in a page, or an empty view for a byte that
// goes in as it is. buf holds a character reference.
std::string_view Replacement(unsigned char b, bool escape, char (&buf)[16]) {
  if (b >= 128) return Reference(Cp437CodePoint(b), buf);
  if (!escape) return {};
  switch (b) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return {};
  }
}

// Calls put with the page form of text, in runs of bytes that go in as they
// are and single replacements. A UTF-8 text has its characters referenced,
// any other its high bytes as CP437.
template <typename Put>
void ForEachPiece(std::string_view text, bool escape, bool utf8, Put put) {
  char buf[16];
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size();) {
    std::size_t at = k;
    std::string_view r;
    if (utf8 && static_cast<unsigned char>(text[k]) >= 128) {
      r = Reference(NextUtf8(text, &k), buf);
    } else {
      r = Replacement(static_cast<unsigned char>(text[k++]), escape, buf);
      if (r.empty()) continue;
    }
    if (at > run) put(text.substr(run, at - run));
    put(r);
    run = k;
  }
  if (text.size() > run) put(text.substr(run));
}

Text ToPage(std::string_view text, bool escape, bool utf8) {
  Text out;
  out.reserve(text.size() + 16);
  ForEachPiece(text, escape, utf8, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace

Text PageMarkup(std::string_view text) { return ToPage(text, false, false); }
Text PageValue(std::string_view text) { return ToPage(text, true, false); }
Text PageHostName(std::string_view name) { return ToPage(name, true, IsUtf8Text(name)); }

void WritePageText(Channels& ch, int channel, std::string_view text, bool escape) {
  ForEachPiece(text, escape, false, [&](std::string_view piece) { ch.WriteText(channel, piece); });
}

void WriteHostName(Channels& ch, int channel, std::string_view name) {
  ForEachPiece(name, true, IsUtf8Text(name), [&](std::string_view piece) { ch.WriteText(channel, piece); });
}

void WritePieces(Channels& ch, int channel, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) ch.WriteText(channel, piece);
  ch.WriteLine(channel, "");
}

}  // namespace dirweave
