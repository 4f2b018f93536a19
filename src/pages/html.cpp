#include "pages/html.h"

#include <string>

#include "text/cp437.h"

namespace dirweave {
namespace {

Text ToPage(std::string_view text, bool escape) {
  Text out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 128) {
      out += "&#" + std::to_string(static_cast<unsigned long>(Cp437CodePoint(b))) + ";";
    } else if (escape && ch == '&') {
      out += "&amp;";
    } else if (escape && ch == '<') {
      out += "&lt;";
    } else if (escape && ch == '>') {
      out += "&gt;";
    } else if (escape && ch == '"') {
      out += "&quot;";
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

Text PageMarkup(std::string_view text) { return ToPage(text, false); }
Text PageValue(std::string_view text) { return ToPage(text, true); }

void WritePieces(Channels& ch, int channel, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) ch.WriteText(channel, piece);
  ch.WriteLine(channel, "");
}

}  // namespace dirweave
