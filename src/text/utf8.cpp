/*
 * Validates and decodes UTF-8 by its lead bytes. IsUtf8Text walks a text by the lengths SequenceAt
 * returns and gives up at the first 0; NextUtf8 decodes without validating, so it relies on its
 * caller for well-formed text and a position before the end.
 */
#include "text/utf8.h"

namespace dirweave {
namespace {

// The length of the well-formed sequence that begins at at, or 0.
std::size_t SequenceAt(std::string_view t, std::size_t at) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[at + k]); };
  // Tests the range before reading, so a sequence cut short by the end of the text fails instead
  // of reading past it.
  auto cont = [&](std::size_t k) { return at + k < t.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  // Leads C0 and C1 fall through to 0: they could only spell codes that fit in one byte.
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool IsUtf8Text(std::string_view text) {
  bool high = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = SequenceAt(text, at);
    if (n == 0) return false;
    high = high || n > 1;
    at += n;
  }
  return high;
}

char32_t NextUtf8(std::string_view text, std::size_t* at) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[*at + k])); };
  char32_t lead = b(0);
  std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (n > text.size() - *at) n = text.size() - *at;  // a text cut short ends the character
  // Drops the length bits of the lead: E2 82 AC gives 2, then 82, then 20AC hex.
  char32_t cp = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  *at += n;
  return cp;
}

}  // namespace dirweave
