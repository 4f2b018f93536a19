/*
 * Looks up, parses, writes and merges environment variables held as plain NAME=value strings.
 * ParseEnvFile cuts a text into lines and hands the part after "=" to EnvValueOf; WithSettings
 * lays the resulting pairs over a list such as ProcessEnvironment returns, and EnvValue searches
 * such a list.
 */
#include "platform/environment.h"

#include "text/errors.h"

extern char** environ;

namespace dirweave {

Text EnvValue(const std::vector<std::string>& environment, std::string_view name) {
  if (name.empty() || name.find_first_of(" =") != std::string_view::npos) Raise(kIllegalArgument);
  for (const std::string& entry : environment) {
    // The size test keeps entry[name.size()] in range, and the "=" test there stops FBB from
    // matching "FBBX=longer".
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return Text();
}

namespace {

bool IsNameByte(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

// The value after "=": bare (blanks at its ends dropped), or quoted, with
// nothing but blanks after the closing quote. False for another form.
bool EnvValueOf(std::string_view rest, std::string* value) {
  value->clear();
  std::size_t at = rest.find_first_not_of(" \t");
  if (at == std::string_view::npos) return true;
  char quote = rest[at];
  if (quote != '\'' && quote != '"') {
    std::size_t end = rest.find_last_not_of(" \t");
    *value = std::string(rest.substr(at, end - at + 1));
    // A quote anywhere in a bare value refuses it, so it's fails.
    return value->find_first_of("'\"") == std::string::npos;
  }
  std::size_t k = at + 1;
  for (; k < rest.size() && rest[k] != quote; ++k) {
    // The skipped backslash lets \" add a quote without ending the loop; before other characters a
    // backslash stays, so "\n" gives two characters.
    if (quote == '"' && rest[k] == '\\' && k + 1 < rest.size() &&
        std::string_view("\"\\$`").find(rest[k + 1]) != std::string_view::npos)
      ++k;
    *value += rest[k];
  }
  if (k == rest.size()) return false;  // no closing quote
  return rest.find_first_not_of(" \t", k + 1) == std::string_view::npos;
}

}  // namespace

bool ParseEnvFile(std::string_view text, std::vector<EnvSetting>* settings, long* bad_line) {
  settings->clear();
  long n = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    // Skipped lines count too, so a bad line after two comments is reported as 3.
    ++n;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] == '#' || line[at] == ';') continue;
    line.remove_prefix(at);
    std::size_t eq = line.find('=');
    EnvSetting s;
    s.name = std::string(line.substr(0, eq));
    bool named = eq != std::string_view::npos && !s.name.empty();
    for (std::size_t k = 0; named && k < s.name.size(); ++k) named = IsNameByte(s.name[k], k == 0);
    if (!named || !EnvValueOf(line.substr(eq + 1), &s.value)) {
      *bad_line = n;
      return false;
    }
    settings->push_back(std::move(s));
  }
  return true;
}

std::string EnvFileLine(const std::string& name, const std::string& value) {
  // Single quotes have no escape, so EnvValueOf would end the value at an inner quote.
  if (value.find_first_of("'\r\n") != std::string::npos) return {};
  return name + "='" + value + "'\n";
}

std::vector<std::string> WithSettings(std::vector<std::string> environment, const std::vector<EnvSetting>& settings) {
  for (const EnvSetting& s : settings) {
    const std::string lead = s.name + "=";
    std::vector<std::string> kept;
    // The "=" in lead spares longer names, and every duplicate goes. Since each setting works on
    // the last one's result, the later of two with one name wins.
    for (std::string& e : environment)
      if (e.compare(0, lead.size(), lead) != 0) kept.push_back(std::move(e));
    kept.push_back(lead + s.value);
    environment = std::move(kept);
  }
  return environment;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> out;
  // environ itself can be null, as after clearenv.
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace dirweave
