#include "config/config_check.h"


#include <algorithm>
#include <map>
#include <vector>

#include "text/errors.h"

namespace dirweave {

const KnownKey kKnownKeys[] = {
    {"BBS", 1, false},          {"SYSOP", 1, false},         {"R_U_BETATESTER?", 1, false},
    {"FULL_REPORT", 1, false},  {"USERS_PATH", 1, true},     {"ALLFILES_PATH", 1, true},
    {"ALLFILES_NAME", 1, true}, {"YAPP_PATH", 1, true},      {"HTML_FILES", 1, true},
    {"PAGE_COLOURS", 5, false}, {"TABLE1_COLOURS", 2, false}, {"TABLE2_COLOURS", 2, false},
    {"TABLE3_COLOURS", 2, false}, {"LABELS_FILE", 1, false},    {"ORPHANS", 1, false},
    {"MAKE_LIST", 1, false},      {"OK_REPORT", 1, false},
};
const int kKnownKeyCount = sizeof kKnownKeys / sizeof kKnownKeys[0];

namespace {

const KnownKey* Find(const std::string& key) {
  for (const KnownKey& k : kKnownKeys)
    if (key == k.name) return &k;
  return nullptr;
}

std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The keys whose value is a directory the run joins names to.
bool IsPathKey(const std::string& key) {
  return key == "USERS_PATH" || key == "YAPP_PATH" || key == "HTML_FILES" || key == "ALLFILES_PATH";
}

std::string Line(long n) { return "line " + std::to_string(n) + ": "; }

}  // namespace

std::string NearestKey(const std::string& key) {
  std::string best;
  std::size_t best_distance = std::max<std::size_t>(2, key.size() / 3) + 1;
  for (const KnownKey& k : kKnownKeys) {
    std::size_t d = Distance(key, k.name);
    if (d < best_distance) {
      best_distance = d;
      best = k.name;
    }
  }
  return best;
}

std::string LineEnds(Disk& disk, const std::string& host_path) {
  int fd = disk.Open(host_path, kOpenRead | kOpenNoBlock);
  if (fd < 0) return {};
  long crlf = 0, lf = 0, cr = 0;
  bool cr_pending = false;
  char buf[65536];
  for (long got; (got = disk.Read(fd, buf, sizeof buf)) > 0;) {
    for (long k = 0; k < got; ++k) {
      if (cr_pending) {
        cr_pending = false;
        if (buf[k] == '\n') {
          ++crlf;
          continue;
        }
        ++cr;
      }
      if (buf[k] == '\r') cr_pending = true;
      if (buf[k] == '\n') ++lf;
    }
  }
  disk.Close(fd);
  if (cr_pending) ++cr;
  int kinds = (crlf > 0) + (lf > 0) + (cr > 0);
  if (kinds == 0) return {};
  if (kinds == 1) return crlf ? "CR LF (DOS)" : lf ? "LF (Linux)" : "CR";
  std::string out = "mixed:";
  if (crlf) out += " " + std::to_string(crlf) + " CR LF";
  if (lf) out += " " + std::to_string(lf) + " LF";
  if (cr) out += " " + std::to_string(cr) + " CR";
  return out;
}

namespace {

// What the key lines of the file said: where each known key stood, and the
// first value line of its last occurrence.
struct KeyLines {
  std::map<std::string, std::vector<long>> seen;
  std::map<std::string, std::string> values;
};

// A key line that names no key: a blank after the bracket, a misspelling, or
// something else.
void UnknownKey(const Text& line, const std::string& key, const std::string& at, Findings& f) {
  std::string meant = Upper(TrimRight(line));
  meant = meant.size() >= 2 ? meant.substr(1, meant.size() - 2) : meant;
  if (line.back() == ' ' && Find(meant)) {
    f.Warning(at + "\"" + line + "\" has a blank after its \"]\": the run reads the key as [" + key +
              "] and skips it");
  } else if (std::string near = NearestKey(key); !near.empty()) {
    f.Warning(at + "[" + key + "] is not a key; did you mean [" + near + "]?");
  } else {
    f.Warning(at + "[" + key + "] is not a key; the run skips it");
  }
}

// Reads the file as the run does: a key line, then the value lines it takes.
KeyLines ReadKeyLines(RunState& s, const std::string& where, Findings& f) {
  Channels& ch = s.channels;
  KeyLines k;
  long n = 0;
  Text line;
  try {
    while (!ch.AtEnd(kConfigChannel)) {
      ch.ReadLine(kConfigChannel, &line);
      ++n;
      if (line.empty() || line[0] != '[') continue;
      if (line.size() < 2) {
        f.Error(where + ": " + Line(n) + "a lone \"[\": the run stops here with error 5");
        break;
      }
      std::string key = Upper(line.substr(1, line.size() - 2));
      const KnownKey* known = Find(key);
      if (!known) {
        UnknownKey(line, key, where + ": " + Line(n), f);
        continue;
      }
      k.seen[key].push_back(n);
      for (int v = 0; v < known->values; ++v) {
        if (ch.AtEnd(kConfigChannel)) {
          f.Error(where + ": " + Line(n) + "[" + key + "] takes " + std::to_string(known->values) +
                  " value line(s) but the file ends first: the run stops with error 62");
          break;
        }
        ch.ReadLine(kConfigChannel, &line);
        ++n;
        if (v == 0) k.values[key] = Upper(TrimRight(line));
      }
    }
  } catch (const RunError& e) {
    f.Error(where + ": " + Line(n + 1) + "cannot be read: the run stops with error " +
            std::to_string(e.number()));
  }
  ch.Close(kConfigChannel);
  return k;
}

// Keys missing, given twice, or paths without their trailing backslash.
void CheckKeys(const KeyLines& k, const std::string& where, Findings& f) {
  for (const KnownKey& key : kKnownKeys) {
    const std::string name = key.name;
    auto at = k.seen.find(name);
    if (at == k.seen.end()) {
      std::string text = where + ": [" + name + "] is missing";
      if (key.needed) {
        f.Error(text + ": the run cannot do without it");
      } else if (name == "SYSOP") {
        f.Warning(text + ": the message goes to SYSOP, FBB's alias for its sysop");
      } else if (name == "BBS") {
        f.Warning(text + ": pages and the maintainer's copy name an empty BBS");
      }
      continue;
    }
    if (at->second.size() > 1) {
      std::string lines;
      for (long l : at->second) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      bool joins = name == "YAPP_PATH" || name == "HTML_FILES";
      f.Warning(where + ": [" + name + "] is given " + std::to_string(at->second.size()) + " times (lines " +
                lines + "): " + (joins ? "the run joins the last components of all of them" : "the last one counts"));
    }
    auto value = k.values.find(name);
    // A flag is set by "Y" (OK_REPORT is cleared by "N"); another value is
    // read as the flag's default.
    bool clears = name == "OK_REPORT";
    bool flag = clears || name == "R_U_BETATESTER?" || name == "FULL_REPORT" || name == "ORPHANS" ||
                name == "MAKE_LIST";
    if (flag && value != k.values.end() && value->second != "Y" && value->second != "N")
      f.Warning(where + ": [" + name + "] is \"" + value->second + "\": only " + (clears ? "N turns it off" : "Y turns it on") +
                ", so the run reads it as " + (clears ? "on" : "off"));
    if (IsPathKey(name) && value != k.values.end() && (value->second.empty() || value->second.back() != '\\'))
      f.Error(where + ": [" + name + "] " + value->second +
              " does not end with \"\\\": the run joins names to it as it stands");
  }
}

}  // namespace

void CheckConfigLines(RunState& s, const std::string& where, Findings& f) {
  CheckKeys(ReadKeyLines(s, where, f), where, f);
}

}  // namespace dirweave
