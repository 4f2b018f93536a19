#include "scan/list_maker.h"

#include <time.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "config/config.h"
#include "text/errors.h"

namespace dirweave {
namespace {

std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The local date of a time, DD-MM-YY. Files of a directory often share their
// second, so the last one is kept.
struct DateCache {
  std::int64_t when = -1;
  std::string text;
};

const std::string& Date(std::int64_t when, DateCache& cache) {
  if (when == cache.when) return cache.text;
  time_t t = static_cast<time_t>(when);
  struct tm tm;
  localtime_r(&t, &tm);
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100,
                tm.tm_year % 100);
  cache.when = when;
  cache.text = out;
  return cache.text;
}

std::string DirRow(const std::string& name, std::int64_t mtime, const std::string& label) {
  DateCache once;
  return Pad(name, 13) + "<DIR>  " + Date(mtime, once) + " " + label + "\r\n";
}

std::string Row(const std::string& name, std::uint64_t size, const std::string& date,
                const std::string& label) {
  std::string shown = size > 9999999 ? std::to_string((size + 1023) / 1024) + "K" : std::to_string(size);
  if (shown.size() < 7) shown.insert(0, 7 - shown.size(), ' ');
  return Pad(name, 12) + shown + " " + date + " " + label + "\r\n";
}

// DIR /ON order of names: base, then extension.
bool DirOrder(const std::string& a, const std::string& b) {
  std::string_view ab, ae, bb, be;
  SplitName(a, &ab, &ae);
  SplitName(b, &bb, &be);
  return ab != bb ? ab < bb : ae < be;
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

std::string WriteBlock(RunState& s, const Block& b, const Labels& labels, bool root,
                       std::vector<Block>* subdirs, std::vector<std::string>* notes) {
  std::string out = b.header + "\r\n" + std::string(78, '\xc4') + "\r\n";
  std::vector<DosEntry> entries = s.fs.ListVisible(b.host);
  NoteInvisible(s, b.host, notes);
  std::string files;
  std::unordered_set<std::string> on_disk;
  DateCache dates;
  DirLabels here;
  int read = LabelsOf(labels, b.key, &here);
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  for (const DosEntry& e : entries) {
    on_disk.insert(e.dos_name);  // a directory's label is no vanished file's
    std::string path = b.key + "\\" + e.dos_name;
    auto label = here.find(e.dos_name);
    std::string text = label != here.end() ? label->second.text : "";
    if (!e.stat.is_dir) {
      files += Row(e.dos_name, e.stat.size, Date(e.stat.mtime, dates), text);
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
  std::vector<std::string> gone;
  for (const auto& [name, label] : here)
    if (!on_disk.count(name) && IsVisibleName(name)) gone.push_back(name);
  std::sort(gone.begin(), gone.end(), DirOrder);
  for (const std::string& name : gone) {
    const LabelText& label = here.at(name);
    out += Row(name, 0, Date(label.created, dates), label.text);
  }
  return out + std::string(78, '\xdb') + "\r\n";
}

}  // namespace

std::string FileRow(const std::string& name, std::uint64_t size, std::int64_t mtime,
                    const std::string& label) {
  DateCache once;
  return Row(name, size, Date(mtime, once), label);
}

void MakeList(RunState& s, const Labels& labels, std::vector<std::string>* notes,
              const std::function<void(const std::string& block)>& write) {
  std::string root_dos = s.fs.FullName(ListingBase(s)).Text();
  Block root{s.YappName, "C:\\" + s.YappName + "\\", root_dos, s.fs.HostDir(s.fs.FullName(root_dos))};
  std::vector<Block> subdirs;
  write(WriteBlock(s, root, labels, true, &subdirs, notes));
  for (const Block& sub : subdirs) write(WriteBlock(s, sub, labels, false, nullptr, notes));
}

}  // namespace dirweave
