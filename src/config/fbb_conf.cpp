/*
 * Extracts a few settings from fbb.conf text and picks single drives out of its comma-separated
 * drive list. The parser works on views into the caller's text and copies out just the keys and
 * values it stores. Results are filed under the full key names, however the file abbreviates them.
 */
#include "config/fbb_conf.h"

#include <strings.h>

namespace dirweave {
namespace {

std::string_view Trimmed(std::string_view t) {
  std::size_t from = t.find_first_not_of(" \t\r");
  if (from == std::string_view::npos) return {};
  return t.substr(from, t.find_last_not_of(" \t\r") - from + 1);
}

}  // namespace

std::map<std::string, std::string> ParseFbbConf(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] == '#') continue;
    line.remove_prefix(at);
    std::size_t word = line.find_first_of(" \t=");
    std::string key(line.substr(0, word));
    std::size_t eq = line.find('=');
    // Shorter words are dropped because the match below compares exactly four letters.
    if (eq == std::string_view::npos || key.size() < 4) continue;
    std::string_view value = Trimmed(line.substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      // A lone opening quote is also the last one (last is 0), so the rest of the line is taken.
      std::size_t last = value.rfind('"');
      value = last > 0 ? value.substr(1, last - 1) : value.substr(1);
    }
    for (const char* known : kFbbConfKeys)
      if (::strncasecmp(key.c_str(), known, 4) == 0) values[known] = std::string(value);
  }
  return values;
}

std::string FbbDosDrive(const std::string& fbbdos, int n) {
  std::size_t from = 0;
  for (int k = 0; k < n; ++k) {
    from = fbbdos.find(',', from);
    if (from == std::string::npos) return {};
    ++from;
  }
  // For "C:, *, D:", n = 2 gives "D:" and n = 1 gives an empty string.
  std::string_view entry = Trimmed(std::string_view(fbbdos).substr(from, fbbdos.find(',', from) - from));
  return entry == "*" ? std::string() : std::string(entry);
}

}  // namespace dirweave
