#include "scan/list_maker.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "config/config.h"
#include "platform/leftovers.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr char kRuleByte = '\xc4';
constexpr char kBlockEndByte = '\xdb';
// Vanished labels whose rows are made at once: their texts are read in one go.
constexpr std::size_t kVanishedChunk = 4096;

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
  std::string shown = SizeField(size);
  if (shown.size() < 7) shown.insert(0, 7 - shown.size(), ' ');
  return Pad(name, 12) + shown + " " + date + " " + label + "\r\n";
}

// A name's place in DIR /ON order: its base, then its extension, each padded
// with NULs (which no name holds).
using OrderKey = std::array<char, 11>;

OrderKey KeyOf(std::string_view name) {
  OrderKey k{};
  std::string_view base, ext;
  SplitName(name, &base, &ext);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), k.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), k.begin() + 8);
  return k;
}

// Host entries of a directory that no DOS name can reach, in byte order.
void NoteInvisible(RunState& s, const std::string& dos, const std::string& host,
                   std::vector<LeftOut>* left_out) {
  std::vector<std::string> names;
  if (s.fs.disk().List(host, &names) < 0) return;
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    if (!IsVisibleName(Upper(n)))
      left_out->push_back(LeftOut{LeftOut::Why::NotDosName, dos, n, HostPath(host, n)});
}

struct Block {
  std::string key;     // "YAPP" or "YAPP\HAM": labels are found under it
  std::string header;  // "C:\YAPP\" or "C:\YAPP\HAM\"
  std::string dos;     // the directory's full DOS name
  std::string host;
};

// The rows of a block go out a piece at a time: a directory with two
// million labels is never one text.
class BlockOut {
 public:
  explicit BlockOut(const std::function<void(const std::string&)>& write) : write_(write) {}
  void Add(const std::string& row) {
    text_ += row;
    if (text_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (!text_.empty()) write_(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  const std::function<void(const std::string&)>& write_;
  std::string text_;
};

// A label whose file is gone: where it sorts, and which record holds it.
struct Vanished {
  OrderKey key;
  std::uint32_t number;
};

// The rows of the labels whose file is gone (FBB keeps them until it
// restarts), in DIR /ON order; the first record of a name wins. Only their
// places are held; their texts are read a chunk at a time.
void VanishedRows(const Labels& labels, std::vector<Vanished>& gone, DateCache& dates, BlockOut& out) {
  std::sort(gone.begin(), gone.end(), [](const Vanished& a, const Vanished& b) {
    return a.key != b.key ? a.key < b.key : a.number < b.number;
  });
  gone.erase(std::unique(gone.begin(), gone.end(),
                         [](const Vanished& a, const Vanished& b) { return a.key == b.key; }),
             gone.end());
  std::vector<std::uint32_t> numbers;
  std::unordered_map<std::uint32_t, Label> texts;
  for (std::size_t from = 0; from < gone.size(); from += kVanishedChunk) {
    std::size_t to = std::min(gone.size(), from + kVanishedChunk);
    numbers.clear();
    for (std::size_t k = from; k < to; ++k) numbers.push_back(gone[k].number);
    std::sort(numbers.begin(), numbers.end());
    texts.clear();
    int read = ReadLabels(labels, numbers, [&](std::uint32_t n, Label& l) { texts[n] = std::move(l); });
    if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
    for (std::size_t k = from; k < to; ++k) {
      auto at = texts.find(gone[k].number);
      if (at == texts.end()) continue;  // the file shrank meanwhile
      const Label& l = at->second;
      out.Add(Row(l.path.substr(l.path.rfind('\\') + 1), 0, Date(l.created, dates), l.text));
    }
  }
}

void WriteBlock(RunState& s, const Block& b, const Labels& labels, bool root, std::vector<Block>* subdirs,
                std::vector<LeftOut>* left_out, const std::function<void(const std::string&)>& write) {
  BlockOut out(write);
  out.Add(b.header + "\r\n" + std::string(78, kRuleByte) + "\r\n");
  std::vector<DosEntry> entries = s.fs.ListVisible(b.host);
  NoteInvisible(s, b.dos, b.host, left_out);
  // The label of every name on disk (a directory's too: it never makes a
  // vanished row); the first record of a name wins.
  struct OnDisk {
    std::string text;
    bool labelled = false;
  };
  std::unordered_map<std::string, OnDisk> on_disk;
  for (const DosEntry& e : entries) on_disk.emplace(e.dos_name, OnDisk{});
  std::vector<Vanished> gone;
  auto labelled = labels.records.find(b.key);
  if (labelled != labels.records.end()) gone.reserve(labelled->second.size());  // grown once at most
  int read = ForEachLabel(labels, b.key, [&](std::uint32_t number, Label& label) {
    std::string name = label.path.substr(label.path.rfind('\\') + 1);
    auto at = on_disk.find(name);
    if (at != on_disk.end()) {
      if (!at->second.labelled) at->second = OnDisk{std::move(label.text), true};
    } else if (IsVisibleName(name) && !IsUnlistable(name)) {
      gone.push_back(Vanished{KeyOf(name), number});
    }
  });
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  // What cannot be published and the directory rows, then the file rows.
  for (const DosEntry& e : entries) {
    if (IsUnlistable(e.dos_name)) {
      left_out->push_back(LeftOut{LeftOut::Why::Unlistable, b.dos, e.host_name, HostPath(b.host, e.host_name)});
    } else if (e.stat.is_dir && root) {
      out.Add(DirRow(e.dos_name, e.stat.mtime, on_disk[e.dos_name].text));
      std::string path = b.key + "\\" + e.dos_name;
      subdirs->push_back(Block{path, "C:\\" + path + "\\", b.dos + "\\" + e.dos_name,
                               HostPath(b.host, e.host_name)});
    } else if (e.stat.is_dir) {
      left_out->push_back(LeftOut{LeftOut::Why::Deeper, b.dos, e.host_name, HostPath(b.host, e.host_name)});
    }
  }
  DateCache dates;
  for (const DosEntry& e : entries)
    if (!e.stat.is_dir && !IsUnlistable(e.dos_name))
      out.Add(Row(e.dos_name, e.stat.size, Date(e.stat.mtime, dates), on_disk[e.dos_name].text));
  VanishedRows(labels, gone, dates, out);
  out.Add(std::string(78, kBlockEndByte) + "\r\n");
  out.Flush();
}

// Writes all of bytes; the error number of a failed write, or 0.
int WriteAll(Disk& disk, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    long put = disk.Write(fd, bytes.data(), bytes.size());
    if (put <= 0) return put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

}  // namespace

std::string SizeField(std::uint64_t size) {
  if (size <= 9999999) return std::to_string(size);
  static const char kUnits[] = "KMG";
  std::uint64_t unit = 1024;
  for (int k = 0;; ++k, unit *= 1024) {
    std::uint64_t n = size / unit + (size % unit != 0);  // rounded up, never past the largest size
    if (n <= 999999 || k == 2) return std::to_string(n) + kUnits[k];
  }
}

bool IsUnlistable(std::string_view dos_name) {
  return !dos_name.empty() && (dos_name[0] == kRuleByte || dos_name[0] == kBlockEndByte);
}

void MakeList(RunState& s, const Labels& labels, std::vector<LeftOut>* left_out,
              const std::function<void(const std::string& block)>& write) {
  std::string root_dos = s.fs.FullName(ListingBase(s)).Text();
  std::string root_host;
  try {
    root_host = s.fs.HostDir(s.fs.FullName(root_dos));
  } catch (const RunError& e) {
    RaiseAbout(e, root_dos);  // the YAPP area is missing
  }
  Block root{s.YappName, "C:\\" + s.YappName + "\\", root_dos, root_host};
  std::vector<Block> subdirs;
  WriteBlock(s, root, labels, true, &subdirs, left_out, write);
  for (const Block& sub : subdirs) WriteBlock(s, sub, labels, false, nullptr, left_out, write);
}

LabelCensus CountLabels(RunState& s, const Labels& labels) {
  LabelCensus census;
  std::string root_dos = s.fs.FullName(ListingBase(s)).Text();
  std::string root_host;
  try {
    root_host = s.fs.HostDir(s.fs.FullName(root_dos));
  } catch (const RunError& e) {
    RaiseAbout(e, root_dos);
  }
  for (const auto& [dir, numbers] : labels.records) {
    // The directory's host path when it has a block: the root, or a
    // sub-directory of it that the list can show.
    std::string host;
    if (dir == s.YappName) {
      host = root_host;
    } else if (dir.rfind(s.YappName + "\\", 0) == 0) {
      std::string sub = dir.substr(s.YappName.size() + 1), hn;
      HostStat st;
      if (sub.find('\\') == std::string::npos && !IsUnlistable(sub) && s.fs.FindEntry(root_host, sub, &hn, &st) &&
          st.is_dir)
        host = HostPath(root_host, hn);
    }
    if (host.empty()) {
      census.unpublished += static_cast<long>(numbers.size());
      continue;
    }
    int read = ReadLabels(labels, numbers, [&](std::uint32_t, Label& label) {
      std::string name = label.path.substr(label.path.rfind('\\') + 1), hn;
      HostStat st;
      if (!IsVisibleName(name) || IsUnlistable(name)) {
        ++census.unpublished;
      } else if (!s.fs.FindEntry(host, name, &hn, &st)) {
        ++census.vanished;
      } else if (st.is_dir && host != root_host) {
        ++census.unpublished;  // a directory below the second level
      } else {
        ++census.on_disk;
      }
    });
    if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  }
  return census;
}

void OpenLabels(RunState& s, Labels* labels, MadeList* made) {
  const Text& name = s.SiteConfig.LABELS_FILE;
  if (name.empty()) return;
  DosName dos;
  try {
    dos = s.fs.FullName(name);
  } catch (const RunError& e) {
    RaiseAbout(e, s.fs.ShownName(name));
  }
  made->labels = dos.Text();
  int fd;
  try {
    fd = s.fs.Open(dos, OpenMode::Input);
  } catch (const RunError& e) {
    // Not there yet: LinFBB makes the file with the first label (a missing
    // directory on its way is a missing file too; --check names it).
    if (e.number() == kFileNotFound || e.number() == kPathNotFound) {
      made->labels_missing = true;
      return;
    }
    RaiseAbout(e, dos.Text());
  }
  labels->name = dos.Text();
  int read = IndexLabels(s.fs.disk(), fd, labels);  // open for the blocks, closed with *labels
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), dos.Text());
  made->record = labels->record;
  made->torn_bytes = labels->torn_bytes;
}

MadeList MakeListFile(RunState& s) {
  MadeList made;
  Labels labels;
  OpenLabels(s, &labels, &made);
  DosName dos;
  std::string list = s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME;
  try {
    dos = s.fs.FullName(list);
  } catch (const RunError& e) {
    RaiseAbout(e, s.fs.ShownName(list));
  }
  made.list = dos.Text();
  std::string dir, name;
  try {
    s.fs.HostFile(dos, &dir, &name);
  } catch (const RunError& e) {
    RaiseAbout(e, made.list);
  }
  Disk& disk = s.fs.disk();
  RemoveLeftovers(disk, dir, name, s.pid);
  std::string final_path = HostPath(dir, name);
  std::string temp = OwnName(final_path, s.pid);
  int fd = disk.Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
  if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenOutput), made.list);
  int error = 0;
  std::string failed_on = made.list;
  try {
    MakeList(s, labels, &made.left_out, [&](const std::string& block) {
      if (!error) error = WriteAll(disk, fd, block);
    });
  } catch (const RunError& e) {
    error = e.number();
    failed_on = e.file();  // the area or the label file, not the list
  }
  int closed = disk.Close(fd);
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (!error) {
    int moved = disk.Replace(temp, final_path);
    if (moved < 0) error = ErrorFromErrno(-moved, HostOp::Write);
  }
  if (error) {
    disk.Remove(temp);
    Raise(error, failed_on);
  }
  return made;
}

}  // namespace dirweave
