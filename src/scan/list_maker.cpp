#include "scan/list_maker.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "config/config.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The local date of a time, DD-MM-YY.
std::string Date(std::int64_t when) {
  time_t t = static_cast<time_t>(when);
  struct tm tm;
  localtime_r(&t, &tm);
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100,
                tm.tm_year % 100);
  return out;
}

std::string DirRow(const std::string& name, std::int64_t mtime, const std::string& label) {
  return Pad(name, 13) + "<DIR>  " + Date(mtime) + " " + label + "\r\n";
}

const Label* LabelOf(const Labels& labels, const std::string& path) {
  auto at = labels.by_path.find(path);
  return at == labels.by_path.end() ? nullptr : &at->second;
}

// DIR /ON order of names: base, then extension.
bool DirOrder(const std::string& a, const std::string& b) {
  std::string_view ab, ae, bb, be;
  SplitName(a, &ab, &ae);
  SplitName(b, &bb, &be);
  return ab != bb ? ab < bb : ae < be;
}

// Labels by their directory ("YAPP" or "YAPP\HAM"): the names in it.
std::map<std::string, std::vector<std::string>> ByDirectory(const Labels& labels) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& path : labels.order) {
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) continue;
    out[path.substr(0, cut)].push_back(path.substr(cut + 1));
  }
  for (auto& [dir, names] : out) std::sort(names.begin(), names.end(), DirOrder);
  return out;
}

// Host entries of a directory that no DOS name can reach.
void NoteInvisible(RunState& s, const std::string& host, std::vector<std::string>* notes) {
  std::vector<std::string> names;
  if (s.fs.disk().List(host, &names) < 0) return;
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    if (!IsVisibleName(Upper(n)))
      notes->push_back("left out: " + HostPath(host, n) + ": \"" + n + "\" is not an 8.3 name");
}

struct Block {
  std::string key;     // "YAPP" or "YAPP\HAM": labels are found under it
  std::string header;  // "C:\YAPP\" or "C:\YAPP\HAM\"
  std::string dos;     // the directory's full DOS name
  std::string host;
};

std::string WriteBlock(RunState& s, const Block& b, const Labels& labels,
                       const std::map<std::string, std::vector<std::string>>& by_dir,
                       bool root, std::vector<Block>* subdirs, std::vector<std::string>* notes) {
  std::string out = b.header + "\r\n" + std::string(78, '\xc4') + "\r\n";
  std::vector<DosEntry> entries = s.fs.ListVisible(b.host);
  NoteInvisible(s, b.host, notes);
  std::string files;
  std::unordered_set<std::string> on_disk;
  for (const DosEntry& e : entries) {
    on_disk.insert(e.dos_name);  // a directory's label is no vanished file's
    std::string path = b.key + "\\" + e.dos_name;
    const Label* label = LabelOf(labels, path);
    std::string text = label ? label->text : "";
    if (!e.stat.is_dir) {
      files += FileRow(e.dos_name, e.stat.size, e.stat.mtime, text);
    } else if (root) {
      out += DirRow(e.dos_name, e.stat.mtime, text);
      subdirs->push_back(Block{path, "C:\\" + path + "\\", b.dos + "\\" + e.dos_name,
                               HostPath(b.host, e.host_name)});
    } else {
      notes->push_back("not published: " + b.dos + "\\" + e.dos_name + " [" +
                       HostPath(b.host, e.host_name) +
                       "]: only the YAPP root and its sub-directories have pages");
    }
  }
  out += files;
  // Labels of files that are gone (FBB keeps them until it restarts).
  auto vanished = by_dir.find(b.key);
  if (vanished != by_dir.end())
    for (const std::string& name : vanished->second)
      if (!on_disk.count(name) && IsVisibleName(name)) {
        const Label* label = LabelOf(labels, b.key + "\\" + name);
        out += FileRow(name, 0, label->created, label->text);
      }
  return out + std::string(78, '\xdb') + "\r\n";
}

}  // namespace

std::string FileRow(const std::string& name, std::uint64_t size, std::int64_t mtime,
                    const std::string& label) {
  std::string shown = size > 9999999 ? std::to_string((size + 1023) / 1024) + "K" : std::to_string(size);
  if (shown.size() < 7) shown.insert(0, 7 - shown.size(), ' ');
  return Pad(name, 12) + shown + " " + Date(mtime) + " " + label + "\r\n";
}

std::string MakeList(RunState& s, const Labels& labels, std::vector<std::string>* notes) {
  std::string root_dos = s.fs.FullName(ListingBase(s)).Text();
  Block root{s.YappName, "C:\\" + s.YappName + "\\", root_dos, s.fs.HostDir(s.fs.FullName(root_dos))};
  auto by_dir = ByDirectory(labels);
  std::vector<Block> subdirs;
  std::string out = WriteBlock(s, root, labels, by_dir, true, &subdirs, notes);
  for (const Block& sub : subdirs) out += WriteBlock(s, sub, labels, by_dir, false, nullptr, notes);
  return out;
}

}  // namespace dirweave
