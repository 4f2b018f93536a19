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

// The controls that make a name read as another one: the bidirectional
// marks, embeddings, overrides and isolates, and the zero-width characters.
bool IsDeceivingControl(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
         (cp >= 0x200B && cp <= 0x200D) || cp == 0x2060 || cp == 0xFEFF;
}

constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// A control shown as the console shows it ("\u202e", "\x7f"), or in a link
// target percent-encoded (its UTF-8 bytes, "%E2%80%AE", "%7F").
std::string_view Visible(std::string_view bytes, char32_t cp, bool link, char (&buf)[16]) {
  char* at = buf;
  if (link) {
    for (char c : bytes) {
      unsigned char b = static_cast<unsigned char>(c);
      *at++ = '%';
      *at++ = kHexUpper[b >> 4];
      *at++ = kHexUpper[b & 15];
    }
  } else if (cp < 0x100) {
    *at++ = '\\';
    *at++ = 'x';
    *at++ = kHex[cp >> 4];
    *at++ = kHex[cp & 15];
  } else {
    *at++ = '\\';
    *at++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(cp >> shift) & 15];
  }
  return std::string_view(buf, static_cast<std::size_t>(at - buf));
}

// Calls put with the page form of text, in runs of bytes that go in as they
// are and single replacements. A UTF-8 text (form.utf8) has its characters
// referenced, any other its high bytes as CP437; with form.visible, byte 127
// and the deceiving controls are shown, never their effect.
template <typename Put>
void ForEachPiece(std::string_view text, TextForm form, Put put) {
  char buf[16];
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size();) {
    std::size_t at = k;
    std::string_view r;
    unsigned char b = static_cast<unsigned char>(text[k]);
    if (form.visible && b == 127) {
      ++k;
      r = Visible(text.substr(at, 1), b, form.link, buf);
    } else if (form.utf8 && b >= 128) {
      char32_t cp = NextUtf8(text, &k);
      r = form.visible && IsDeceivingControl(cp) ? Visible(text.substr(at, k - at), cp, form.link, buf)
                                                 : Reference(cp, buf);
    } else {
      r = Replacement(static_cast<unsigned char>(text[k++]), form.escape, buf);
      if (r.empty()) continue;
    }
    if (at > run) put(text.substr(run, at - run));
    put(r);
    run = k;
  }
  if (text.size() > run) put(text.substr(run));
}

Text ToPage(std::string_view text, TextForm form) {
  Text out;
  out.reserve(text.size() + 16);
  ForEachPiece(text, form, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace

TextForm ValueForm(std::string_view text, bool own, bool link) {
  return TextForm{true, own && IsUtf8Text(text), own, link};
}

Text PageMarkup(std::string_view text) { return ToPage(text, TextForm{false, false, false, false}); }
Text PageValue(std::string_view text) { return ToPage(text, TextForm{}); }
Text PageValue(std::string_view text, TextForm form) { return ToPage(text, form); }
Text PageHostName(std::string_view name) { return ToPage(name, TextForm{true, IsUtf8Text(name), false, false}); }

void WritePageText(Channels& ch, int channel, std::string_view text, bool escape) {
  ForEachPiece(text, TextForm{escape, false, false, false}, [&](std::string_view piece) { ch.WriteText(channel, piece); });
}

void WritePageText(Channels& ch, int channel, std::string_view text, TextForm form) {
  ForEachPiece(text, form, [&](std::string_view piece) { ch.WriteText(channel, piece); });
}

void WritePieces(Channels& ch, int channel, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) ch.WriteText(channel, piece);
  ch.WriteLine(channel, "");
}

}  // namespace dirweave
