#include "pages/html.h"

#include <string>

#include "text/cp437.h"

namespace dirweave {
namespace {

// The replacement of one byte in a page, or an empty view for a byte that
// goes in as it is. buf holds a character reference.
std::string_view Replacement(unsigned char b, bool escape, char (&buf)[16]) {
  if (b >= 128) {
    char* end = buf + sizeof buf;
    char* at = end;
    *--at = ';';
    for (unsigned long cp = Cp437CodePoint(b); cp; cp /= 10) *--at = static_cast<char>('0' + cp % 10);
    *--at = '#';
    *--at = '&';
    return std::string_view(at, static_cast<std::size_t>(end - at));
  }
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
// are and single replacements.
template <typename Put>
void ForEachPiece(std::string_view text, bool escape, Put put) {
  char buf[16];
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    std::string_view r = Replacement(static_cast<unsigned char>(text[k]), escape, buf);
    if (r.empty()) continue;
    if (k > run) put(text.substr(run, k - run));
    put(r);
    run = k + 1;
  }
  if (text.size() > run) put(text.substr(run));
}

Text ToPage(std::string_view text, bool escape) {
  Text out;
  out.reserve(text.size() + 16);
  ForEachPiece(text, escape, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace

Text PageMarkup(std::string_view text) { return ToPage(text, false); }
Text PageValue(std::string_view text) { return ToPage(text, true); }

void WritePageText(Channels& ch, int channel, std::string_view text, bool escape) {
  ForEachPiece(text, escape, [&](std::string_view piece) { ch.WriteText(channel, piece); });
}

void WritePieces(Channels& ch, int channel, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) ch.WriteText(channel, piece);
  ch.WriteLine(channel, "");
}

}  // namespace dirweave
