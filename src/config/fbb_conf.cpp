/*
 * Picks directories and drive entries out of configuration text the caller has already loaded.
 * ParseFbbConf builds the map in which FbbConfigDir looks for its directory; ProtectingLine and
 * FbbDosDrive work directly on the strings they are given. No state is kept between calls.
 */
#include "config/fbb_conf.h"

#include <strings.h>

#include "platform/dosfs.h"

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
    // Consumed before any continue, so skipped lines still move the loop on; a last line without a
    // newline takes all the rest.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] == '#') continue;
    line.remove_prefix(at);
    std::size_t word = line.find_first_of(" \t=");
    std::string key(line.substr(0, word));
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || key.size() < 4) continue;
    std::string_view value = Trimmed(line.substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      std::size_t last = value.rfind('"');
      // Text after the last quote is dropped; a lone opening quote has last at 0 and only that
      // quote goes.
      value = last > 0 ? value.substr(1, last - 1) : value.substr(1);
    }
    for (const char* known : kFbbConfKeys)
      if (::strncasecmp(key.c_str(), known, 4) == 0) values[known] = std::string(value);
  }
  return values;
}

std::string FbbConfigDir(const std::map<std::string, std::string>& conf, const std::string& conf_path) {
  auto at = conf.find("config");
  std::string dir;
  if (at != conf.end() && !at->second.empty()) {
    dir = at->second;
  } else {
    std::string name;
    SplitHostPath(conf_path, &dir, &name);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string ProtectingLine(std::string_view text, const std::string& dir) {
  // Every file written in dir has a path beginning with dir and a slash.
  const std::string inside = dir + "/";
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line[0] == '#') continue;
    // A plain character prefix: for "/fbb/system", both "/fbb/sys" and "/fbb/system/" match, but
    // "/fbb/system/x" is too long.
    if (inside.compare(0, line.size(), line) == 0 && line.size() <= inside.size()) return std::string(line);
  }
  return {};
}

std::string FbbDosDrive(const std::string& fbbdos, int n) {
  std::size_t from = 0;
  // Entries count from 0: in "/a,*,/c", 2 gives "/c", while 1 (a "*") and 3 (no such entry) give
  // an empty string.
  for (int k = 0; k < n; ++k) {
    from = fbbdos.find(',', from);
    if (from == std::string::npos) return {};
    ++from;
  }
  std::string_view entry = Trimmed(std::string_view(fbbdos).substr(from, fbbdos.find(',', from) - from));
  return entry == "*" ? std::string() : std::string(entry);
}

}  // namespace dirweave
