#include "config/config_check.h"


#include <map>
#include <vector>

#include "config/config.h"
#include "config/keys.h"
#include "text/errors.h"

namespace dirweave {

namespace {

std::string Line(long n) { return "line " + std::to_string(n) + ": "; }

}  // namespace

std::string LineEnds(Disk& disk, const std::string& host_path, int* failed) {
  *failed = 0;
  OpenFile file = disk.OpenOwned(host_path, kOpenRead | kOpenNoBlock);
  if (!file) {
    *failed = file.fd();
    return {};
  }
  long crlf = 0, lf = 0, cr = 0;
  bool cr_pending = false;
  char buf[65536];
  long got;
  for (; (got = disk.Read(file.fd(), buf, sizeof buf)) > 0;) {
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
  file.Close();
  if (got < 0) {
    *failed = static_cast<int>(got);
    return {};
  }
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
  if (line.back() == ' ' && FindKey(meant)) {
    f.Warning(at + "\"" + line + "\" has a blank after its \"]\": the run reads the key as [" + key +
              "] and skips it");
  } else if (std::string near = NearestKey(key); !near.empty()) {
    f.Warning(at + "[" + key + "] is not a key; did you mean [" + near + "]?");
  } else {
    f.Warning(at + "[" + key + "] is not a key; the run skips it");
  }
}

// Reads the file as the run does, applying nothing: where it would stop, and
// what each key line said.
KeyLines ReadKeyLinesOf(Services& sv, const std::string& where, Findings& f) {
  Channels& ch = sv.channels;
  KeyLines k;
  ConfigWatch w;
  w.key_line = [&](long n, const Text& line, const std::string& key, const KeyRow* row) {
    if (!row) {
      UnknownKey(line, key, where + ": " + Line(n), f);
      return;
    }
    k.seen[key].push_back(n);
  };
  w.values = [&](const KeyRow& row, const std::vector<Text>& values) {
    if (!values.empty()) k.values[row.name] = KeyValue(values[0]);
  };
  try {
    ReadKeyLines(ch, kConfigChannel, w);
  } catch (const RunError& e) {
    if (w.reading) {
      f.Error(where + ": " + Line(w.line) + "[" + w.reading->name + "] takes " + std::to_string(w.reading->values) +
              " value line(s) but the file ends first: the run stops with error 62");
    } else if (e.number() == kIllegalArgument) {
      f.Error(where + ": " + Line(w.line) + "a lone \"[\": the run stops here with error 5");
    } else {
      f.Error(where + ": " + Line(w.line + 1) + "cannot be read: the run stops with error " +
              std::to_string(e.number()));
    }
  }
  ch.Close(kConfigChannel);
  return k;
}

// Keys missing, given twice, paths without their trailing backslash, flags
// with another value than theirs.
void CheckKeys(const KeyLines& k, const std::string& where, Findings& f) {
  for (const KeyRow& key : Keys()) {
    const std::string name = key.name;
    auto at = k.seen.find(name);
    if (at == k.seen.end()) {
      std::string text = where + ": [" + name + "] is missing";
      if (key.needed) {
        f.Error(text + ": the run cannot do without it");
      } else if (*key.when_missing) {
        f.Warning(text + ": " + key.when_missing);
      }
      continue;
    }
    if (at->second.size() > 1) {
      std::string lines;
      for (long l : at->second) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      f.Warning(where + ": [" + name + "] is given " + std::to_string(at->second.size()) + " times (lines " +
                lines + "): " +
                (key.joins ? "the run joins the last components of all of them" : "the last one counts"));
    }
    auto value = k.values.find(name);
    // A flag is set by "Y" (OK_REPORT is cleared by "N"); another value is
    // read by the flags' one rule as the flag's default.
    bool clears = key.flag == KeyRow::Flag::OffByN;
    if (key.flag != KeyRow::Flag::None && value != k.values.end() && value->second != "Y" && value->second != "N")
      f.Warning(where + ": [" + name + "] is \"" + value->second + "\": only " + (clears ? "N turns it off" : "Y turns it on") +
                ", so the run reads it as " + (FlagOn(key.flag, value->second) ? "on" : "off"));
    if (key.path && value != k.values.end() && (value->second.empty() || value->second.back() != '\\'))
      f.Error(where + ": [" + name + "] " + value->second +
              " does not end with \"\\\": the run joins names to it as it stands");
  }
}

}  // namespace

void CheckConfigLines(Services& sv, const std::string& where, Findings& f) {
  CheckKeys(ReadKeyLinesOf(sv, where, f), where, f);
}

}  // namespace dirweave
