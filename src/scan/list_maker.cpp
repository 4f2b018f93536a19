#include "scan/list_maker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/leftovers.h"
#include "scan/list_grammar.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// Vanished labels whose rows are made at once: their texts are read in one go.
constexpr std::size_t kVanishedChunk = 4096;

// The local date of a time, DD-MM-YY. Files of a directory often share their
// second, so the last one is kept.
struct DateCache {
  explicit DateCache(const DosFs& fs) : fs(fs) {}
  const DosFs& fs;
  std::int64_t when = -1;
  std::string text;
};

const std::string& Date(std::int64_t when, DateCache& cache) {
  if (when == cache.when) return cache.text;
  Calendar t = cache.fs.LocalTimeOf(when);
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%02d", t.day % 100, t.month % 100, t.year % 100);
  cache.when = when;
  cache.text = out;
  return cache.text;
}

// A name's place in DIR /ON order: its base, then its extension, each padded
// with NULs (which no name holds), compared byte by byte without sign, as DIR
// compares them.
using OrderKey = std::array<unsigned char, 11>;

OrderKey KeyOf(std::string_view name) {
  OrderKey k{};
  std::string_view base, ext;
  SplitName(name, &base, &ext);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), k.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), k.begin() + 8);
  return k;
}

// A directory that cannot be listed makes no list: it would lack that
// directory's files (and what it leaves out) and say nothing.
void RaiseUnlisted(int listing, const std::string& dos) {
  if (listing < 0) Raise(ErrorFromErrno(-listing, HostOp::Read), dos);
}

// Host entries of a directory that no DOS name can reach, in byte order; the
// file the list is being written into is none of them.
void NoteInvisible(Services& sv, const std::string& dos, const std::string& host, const std::string& own_file,
                   std::vector<LeftOut>* left_out) {
  std::vector<std::string> names;
  RaiseUnlisted(sv.fs.disk().List(host, &names), dos);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    if (!IsVisibleName(Upper(n)) && HostPath(host, n) != own_file)
      left_out->push_back(LeftOut{LeftOut::Why::NotDosName, dos, n, HostPath(host, n)});
}

struct Block {
  std::string key;  // "YAPP" or "YAPP\HAM": its header's path, and where its labels are found
  std::string dos;  // the directory's full DOS name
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
      out.Add(FileRowLine(l.path.substr(l.path.rfind('\\') + 1), 0, Date(l.created, dates), l.text));
    }
  }
}

void WriteBlock(Services& sv, const Block& b, const Labels& labels, bool root, std::vector<Block>* subdirs,
                std::vector<LeftOut>* left_out, const std::function<void(const std::string&)>& write,
                const std::string& own_file) {
  BlockOut out(write);
  out.Add(HeaderLine(b.key) + RuleLine());
  std::vector<DosEntry> entries;
  RaiseUnlisted(sv.fs.ListVisible(b.host, &entries), b.dos);
  NoteInvisible(sv, b.dos, b.host, own_file, left_out);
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
      DateCache once(sv.fs);
      out.Add(DirRowLine(e.dos_name, Date(e.stat.mtime, once), on_disk[e.dos_name].text));
      subdirs->push_back(Block{b.key + "\\" + e.dos_name, b.dos + "\\" + e.dos_name, HostPath(b.host, e.host_name)});
    } else if (e.stat.is_dir) {
      left_out->push_back(LeftOut{LeftOut::Why::Deeper, b.dos, e.host_name, HostPath(b.host, e.host_name)});
    }
  }
  DateCache dates(sv.fs);
  for (const DosEntry& e : entries)
    if (!e.stat.is_dir && !IsUnlistable(e.dos_name))
      out.Add(FileRowLine(e.dos_name, e.stat.size, Date(e.stat.mtime, dates), on_disk[e.dos_name].text));
  VanishedRows(labels, gone, dates, out);
  out.Add(BlockEndLine());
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

// The YAPP root's full DOS name and host directory; a missing area is error
// 76 naming it.
void FindRoot(const Settings& s, Services& sv, std::string* dos, std::string* host) {
  *dos = sv.fs.FullName(Value(s.listing_base)).Text();
  try {
    *host = sv.fs.HostDir(sv.fs.FullName(*dos));
  } catch (const RunError& e) {
    RaiseAbout(e, *dos);
  }
}

}  // namespace

void MakeList(const Settings& s, Services& sv, const Labels& labels, std::vector<LeftOut>* left_out,
              const std::function<void(const std::string& block)>& write, const std::string& own_file) {
  Block root{s.YappName, "", ""};
  FindRoot(s, sv, &root.dos, &root.host);
  std::vector<Block> subdirs;
  WriteBlock(sv, root, labels, true, &subdirs, left_out, write, own_file);
  for (const Block& sub : subdirs) WriteBlock(sv, sub, labels, false, nullptr, left_out, write, own_file);
}

LabelCensus CountLabels(const Settings& s, Services& sv, const Labels& labels) {
  LabelCensus census;
  std::string root_dos, root_host;
  FindRoot(s, sv, &root_dos, &root_host);
  for (const auto& [dir, numbers] : labels.records) {
    // The directory's host path when it has a block: the root, or a
    // sub-directory of it that the list can show.
    std::string host;
    if (dir == s.YappName) {
      host = root_host;
    } else if (dir.rfind(s.YappName + "\\", 0) == 0) {
      std::string sub = dir.substr(s.YappName.size() + 1), hn;
      HostStat st;
      if (sub.find('\\') == std::string::npos && !IsUnlistable(sub) && sv.fs.FindEntry(root_host, sub, &hn, &st) &&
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
      } else if (!sv.fs.FindEntry(host, name, &hn, &st)) {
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

void OpenLabels(const Settings& s, Services& sv, Labels* labels, MadeList* made) {
  const Text& name = s.SiteConfig.LABELS_FILE;
  if (name.empty()) return;
  DosName dos;
  try {
    dos = sv.fs.FullName(name);
  } catch (const RunError& e) {
    RaiseAbout(e, sv.fs.ShownName(name));
  }
  made->labels = dos.Text();
  int fd;
  try {
    fd = sv.fs.Open(dos, OpenMode::Input);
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
  int read = IndexLabels(sv.fs.disk(), fd, labels);  // open for the blocks, closed with *labels
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), dos.Text());
  made->record = labels->record;
  made->torn_bytes = labels->torn_bytes;
}

MadeList MakeListFile(const Settings& s, Services& sv) {
  MadeList made;
  Labels labels;
  OpenLabels(s, sv, &labels, &made);
  DosName dos;
  std::string list = s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME;
  try {
    dos = sv.fs.FullName(list);
  } catch (const RunError& e) {
    RaiseAbout(e, sv.fs.ShownName(list));
  }
  made.list = dos.Text();
  std::string dir, name;
  try {
    sv.fs.HostFile(dos, &dir, &name);
  } catch (const RunError& e) {
    RaiseAbout(e, made.list);
  }
  Disk& disk = sv.fs.disk();
  RemoveLeftovers(disk, dir, name, sv.pid);
  std::string final_path = HostPath(dir, name);
  std::string temp = OwnName(final_path, sv.pid);
  int fd = disk.Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
  if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenOutput), made.list);
  int error = 0;
  std::string failed_on = made.list;
  try {
    MakeList(
        s, sv, labels, &made.left_out, [&](const std::string& block) {
          if (!error) error = WriteAll(disk, fd, block);
        },
        temp);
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
