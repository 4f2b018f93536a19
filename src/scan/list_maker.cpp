#include "scan/list_maker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/leftovers.h"
#include "scan/list_grammar.h"
#include "text/errors.h"
#include "text/utf8.h"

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

// A directory that cannot be listed makes no list: it would lack that
// directory's files (and what it leaves out) and say nothing.
void RaiseUnlisted(int listing, const std::string& dos) {
  if (listing < 0) Raise(ErrorFromErrno(-listing, HostOp::Read), dos);
}

struct Block {
  std::string dir;  // as the scan names the block: YappName for the root, else the DOS name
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
  DirOrderKey key;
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
      std::string name = l.path.substr(l.path.rfind('\\') + 1);
      out.Add(FileRowLine(name, 0, Date(l.created, dates), l.text));
    }
  }
}

// What a DOS entry of a block is: a row of the list, or left out, and why.
struct EntryPlace {
  bool row = false;  // a directory or file row
  LeftOut::Why why = LeftOut::Why::NotDosName;
};

EntryPlace PlaceOf(const Settings& s, const DosEntry& e, bool root) {
  if (IsUnlistable(e.dos_name)) return {false, LeftOut::Why::Unlistable};
  if (!e.stat.is_dir) return {true};
  if (!root) return {false, LeftOut::Why::Deeper};
  // A sub-directory's page is its name + ".HTM": with an extension that is no
  // DOS name, and under the YAPP root's own name it is the root's page.
  if (e.dos_name.find('.') != std::string::npos) return {false, LeftOut::Why::Dotted};
  if (e.dos_name == Upper(s.YappName)) return {false, LeftOut::Why::RootNamed};
  return {true};
}

void WriteBlock(const Settings& s, Services& sv, const Block& b, const Labels& labels, bool root,
                std::vector<Block>* subdirs, ListFindings& found,
                const std::function<void(const std::string&)>& write, const std::string& own_file) {
  found.blocks.push_back(b.dir);
  BlockOut out(write);
  out.Add(HeaderLine(b.key) + RuleLine());
  std::vector<DosEntry> entries;
  std::vector<HostEntry> others;
  RaiseUnlisted(sv.fs.ListVisible(b.host, &entries, &others), b.dos);
  // Names DOS could see that are UTF-8 are Linux names, long names like the
  // others: no row of the list holds them.
  auto linux_names = std::stable_partition(entries.begin(), entries.end(),
                                           [](const DosEntry& e) { return !IsUtf8Text(e.host_name); });
  if (linux_names != entries.end()) {
    for (auto e = linux_names; e != entries.end(); ++e) others.push_back(HostEntry{std::move(e->host_name), e->stat});
    entries.erase(linux_names, entries.end());
    std::sort(others.begin(), others.end(), [](const HostEntry& x, const HostEntry& y) { return x.name < y.name; });
  }
  // The files of long names get their rows on the page from the disk; what
  // no row can name is left out, in host-name byte order.
  std::unordered_set<std::string> long_files;
  for (const HostEntry& h : others) {
    std::string host_path = HostPath(b.host, h.name);
    if (host_path == own_file) continue;
    HostName kind = KindOfHostName(h.name);
    if (kind == HostName::Hidden) continue;
    if (kind == HostName::Long && !h.stat.is_dir) {
      long_files.insert(Upper(h.name));
      continue;
    }
    found.left_out.push_back(LeftOut{LeftOut::Why::NotDosName, b.dos, h.name, host_path});
  }

  // The label of every name on disk (a directory's too: it never makes a
  // vanished row); the first record of a name wins.
  struct OnDisk {
    std::string text;
    bool labelled = false;
    bool row = false;
  };
  std::vector<EntryPlace> places;
  places.reserve(entries.size());
  std::unordered_map<std::string, OnDisk> on_disk;
  for (const DosEntry& e : entries) {
    places.push_back(PlaceOf(s, e, root));
    on_disk.emplace(e.dos_name, OnDisk{}).first->second.row |= places.back().row;
  }
  std::vector<Vanished> gone;
  std::vector<std::uint32_t> long_labels;
  std::unordered_set<std::string> long_labelled;
  std::vector<std::string> gone_long;  // upper-cased, as labelled
  std::unordered_set<std::string> gone_long_seen;
  auto labelled = labels.records.find(b.key);
  if (labelled != labels.records.end()) gone.reserve(labelled->second.size());  // grown once at most
  LabelCensus& census = found.census;
  int read = ForEachLabel(labels, b.key, [&](std::uint32_t number, Label& label) {
    std::string name = label.path.substr(label.path.rfind('\\') + 1);
    auto at = on_disk.find(name);
    if (at != on_disk.end()) {
      ++(at->second.row ? census.on_disk : census.unpublished);
      if (!at->second.labelled) at->second = OnDisk{std::move(label.text), true, at->second.row};
      return;
    }
    if (long_files.count(name)) {
      ++census.on_disk;  // read again for its row on the page
      if (long_labelled.insert(std::move(name)).second) long_labels.push_back(number);
      return;
    }
    switch (KindOfHostName(name)) {
      case HostName::Dos:
        if (IsUnlistable(name)) break;
        ++census.vanished;
        gone.push_back(Vanished{DirKeyOf(name), number});
        return;
      case HostName::Long:
        ++census.vanished;
        if (gone_long_seen.insert(name).second) gone_long.push_back(std::move(name));
        return;
      default:
        break;
    }
    ++census.unpublished;
  });
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  if (!long_files.empty()) found.long_names[b.dir] = LongNameDir{b.host, std::move(long_labels)};
  // What cannot be published and the directory rows, then the file rows.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const DosEntry& e = entries[k];
    if (!places[k].row) {
      found.left_out.push_back(LeftOut{places[k].why, b.dos, e.host_name, HostPath(b.host, e.host_name)});
      if (places[k].why == LeftOut::Why::Unlistable && !e.stat.is_dir) found.unlistable[b.dir].push_back(e.dos_name);
    } else if (e.stat.is_dir) {
      DateCache once(sv.fs);
      out.Add(DirRowLine(e.dos_name, Date(e.stat.mtime, once), on_disk[e.dos_name].text));
      subdirs->push_back(Block{e.dos_name, b.key + "\\" + e.dos_name, b.dos + "\\" + e.dos_name,
                               HostPath(b.host, e.host_name)});
    }
  }
  std::sort(gone_long.begin(), gone_long.end(), [](const std::string& x, const std::string& y) {
    return DirOrderBefore(x, y) || (!DirOrderBefore(y, x) && x < y);
  });
  for (std::string& name : gone_long)
    found.left_out.push_back(LeftOut{LeftOut::Why::Vanished, b.dos, name, HostPath(b.host, name)});
  DateCache dates(sv.fs);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const DosEntry& e = entries[k];
    if (places[k].row && !e.stat.is_dir)
      out.Add(FileRowLine(e.dos_name, e.stat.size, Date(e.stat.mtime, dates), on_disk[e.dos_name].text));
  }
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

HostName KindOfHostName(std::string_view name) {
  if (name.empty() || name[0] == '.') return HostName::Hidden;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == '\\') return HostName::Unshowable;
  return IsVisibleName(Upper(name)) && !IsUtf8Text(name) ? HostName::Dos : HostName::Long;
}

bool DirOrderBefore(std::string_view a, std::string_view b) {
  auto split = [](std::string_view n, std::string_view* base, std::string_view* ext) {
    std::size_t dot = n.rfind('.');
    *base = n.substr(0, dot);
    *ext = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  };
  // std::string_view compares bytes without sign, a prefix first.
  std::string_view ab, ae, bb, be;
  split(a, &ab, &ae);
  split(b, &bb, &be);
  return ab != bb ? ab < bb : ae < be;
}

Text LeftOutLine(const LeftOut& l) {
  const char* why = "";
  switch (l.why) {
    case LeftOut::Why::NotDosName: why = " non pubblicato: nome non 8.3"; break;
    case LeftOut::Why::Deeper: why = " non pubblicata: directory oltre il secondo livello"; break;
    case LeftOut::Why::Unlistable: why = " non pubblicato: nome non elencabile"; break;
    case LeftOut::Why::Dotted: why = " non pubblicata: nome di directory con estensione"; break;
    case LeftOut::Why::RootNamed: why = " non pubblicata: stesso nome della radice YAPP"; break;
    case LeftOut::Why::Vanished: why = " non esiste"; break;
  }
  return Join({l.dir, "\\", Printable(l.host_name), why});
}

std::string LeftOutNote(const LeftOut& l) {
  const std::string host = Printable(l.host_path), name = Printable(l.host_name);
  const std::string dir = "not published: " + l.dir + "\\" + Upper(name) + " [" + host + "]: ";
  switch (l.why) {
    case LeftOut::Why::NotDosName:
      return "left out: " + host + ": \"" + name + "\" is not an 8.3 name";
    case LeftOut::Why::Deeper:
      return dir + "only the YAPP root and its sub-directories have pages";
    case LeftOut::Why::Unlistable:
      return "left out: " + host + ": \"" + name + "\" begins with byte " +
             std::to_string(static_cast<unsigned char>(l.host_name[0])) + ", so its row would read as a " +
             (static_cast<unsigned char>(l.host_name[0]) == 0xC4 ? "rule line" : "block-end line");
    case LeftOut::Why::Dotted:
      return dir + "a directory name with an extension gives no page name DOS can hold";
    case LeftOut::Why::RootNamed:
      return dir + "its page would be the YAPP root's own";
    case LeftOut::Why::Vanished:
      return "gone: " + l.dir + "\\" + name + ": FBB keeps its label, the file is not on disk";
  }
  return {};
}

void MakeList(const Settings& s, Services& sv, const Labels& labels, ListFindings* found,
              const std::function<void(const std::string& block)>& write, const std::string& own_file) {
  Block root{s.YappName, s.YappName, "", ""};
  FindRoot(s, sv, &root.dos, &root.host);
  std::vector<Block> subdirs;
  WriteBlock(s, sv, root, labels, true, &subdirs, *found, write, own_file);
  for (const Block& sub : subdirs) WriteBlock(s, sv, sub, labels, false, nullptr, *found, write, own_file);
  // Labels of no block (deeper directories, left out ones, outside the area).
  long all = 0;
  for (const auto& [dir, numbers] : labels.records) all += static_cast<long>(numbers.size());
  LabelCensus& n = found->census;
  n.unpublished = all - n.on_disk - n.vanished;
}

std::vector<LongName> LongNamesOf(Services& sv, const LongNameDir& dir, const Labels& labels, const std::string& dos) {
  // The names alone, and a stat of the long ones only: the directory's other
  // files are the list's.
  std::vector<std::string> names;
  RaiseUnlisted(sv.fs.disk().List(dir.host, &names), dos);
  std::vector<LongName> out;
  std::unordered_map<std::string, std::size_t> at;  // upper-cased name -> its place in out
  for (std::string& name : names) {
    HostStat st;
    if (KindOfHostName(name) != HostName::Long || sv.fs.disk().Stat(HostPath(dir.host, name), &st) < 0 || st.is_dir)
      continue;  // gone meanwhile, or a directory
    LongName n{std::move(name), {}, st.size, {}};
    n.upper = Upper(n.host_name);
    out.push_back(std::move(n));
  }
  if (out.empty()) return out;
  std::sort(out.begin(), out.end(), [](const LongName& x, const LongName& y) {
    if (DirOrderBefore(x.upper, y.upper)) return true;
    if (DirOrderBefore(y.upper, x.upper)) return false;
    return x.host_name < y.host_name;
  });
  for (std::size_t k = 0; k < out.size(); ++k) at.emplace(out[k].upper, k);
  // A record names what it named when the list was made, unless FBB has
  // rewritten the file since: only a record of a name on disk now counts.
  std::unordered_set<std::string> labelled;
  int read = ReadLabels(labels, dir.labels, [&](std::uint32_t, Label& label) {
    std::string name = label.path.substr(label.path.rfind('\\') + 1);
    if (!at.count(name) || !labelled.insert(name).second) return;
    // Twins (names that fold alike) share their label, as FBB finds either.
    for (std::size_t k = at[name]; k < out.size() && out[k].upper == name; ++k) out[k].label = label.text;
  });
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  return out;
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
  Labels& labels = *made.label_file;
  OpenLabels(s, sv, &labels, &made);
  DosName dos;
  const std::string& list = Value(s.list_path);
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
  std::string final_path = HostPath(dir, name);
  // The list is a file the run writes: a link, FIFO, device or directory
  // standing under its name is never replaced, as no page or log is written
  // through one.
  HostStat there;
  if (disk.LinkStat(final_path, &there) == 0 && (there.is_link || !there.is_regular)) Raise(kAccess, made.list);
  RemoveLeftovers(disk, dir, name, sv.pid);
  std::string temp = OwnName(final_path, sv.pid);
  int fd = disk.Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
  if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenOutput), made.list);
  int error = 0;
  std::string failed_on = made.list;
  try {
    MakeList(
        s, sv, labels, &made.found, [&](const std::string& block) {
          if (!error) error = WriteAll(disk, fd, block);
        },
        temp);
  } catch (const RunError& e) {
    error = e.number();
    failed_on = e.file();  // the area or the label file, not the list
  }
  // On the disk before it takes the old list's place, and its name after:
  // a power cut must leave the old list or the whole new one.
  if (!error) {
    int synced = disk.Sync(fd);
    if (synced < 0) error = ErrorFromErrno(-synced, HostOp::Write);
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
  if (int synced = disk.SyncDir(dir); synced < 0) Raise(ErrorFromErrno(-synced, HostOp::Write), made.list);
  return made;
}

}  // namespace dirweave
