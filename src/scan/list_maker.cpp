#include "scan/list_maker.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/leftovers.h"
#include "scan/ahead_queue.h"
#include "scan/list_grammar.h"
#include "scan/private_files.h"
#include "text/errors.h"
#include "text/utf8.h"

namespace dirweave {
namespace {

// Records of vanished labels read back at once, per sorted run.
constexpr std::size_t kReadBack = 1024;
// The bytes of the list written at once: large writes, and room held once
// (a buffer grown by doubling to megabytes stays in the heap for the run).
constexpr std::size_t kListWrite = 1 << 18;

// The local date of a time, DD-MM-YY. Rows often share their day: the
// stretch of a local day around a time asked (one whose offset from UTC
// does not change in it: its first minute reads 00:00 and its last 23:59)
// gives its date without asking the time zone again. The stretches are kept
// by UTC day, a few hundred of them, for the whole list.
class DateCache {
 public:
  explicit DateCache(const DosFs& fs) : fs_(fs), days_(kDays) {}

  const std::string& Date(std::int64_t when) {
    Day& day = days_[static_cast<std::size_t>(FloorDiv(when, 86400)) % kDays];
    if (when >= day.from && when <= day.to) return day.text;
    Calendar t = fs_.LocalTimeOf(when);
    char out[16];
    std::snprintf(out, sizeof out, "%02d-%02d-%02d", t.day % 100, t.month % 100, t.year % 100);
    day.text = out;
    day.from = day.to = when;
    // Within its minute, when lies 0 to 59 seconds in: the day holds at
    // least [when - into, when + (86400 - into - 60)] for into = its
    // minutes' seconds.
    const std::int64_t into = t.hour * 3600 + t.minute * 60;
    // (A label's time is any eight bytes: none near the ends of the range.)
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() - 2 * 86400;
    if (into < 0 || into > 86400 - 60 || when > kFar || when < -kFar) return day.text;
    const std::int64_t first = when - into, last = when + (86400 - into - 60);
    auto same_day = [&](const Calendar& c) { return c.year == t.year && c.month == t.month && c.day == t.day; };
    Calendar a = fs_.LocalTimeOf(first), b = fs_.LocalTimeOf(last);
    if (same_day(a) && a.hour == 0 && a.minute == 0 && same_day(b) && b.hour == 23 && b.minute == 59) {
      day.from = first;
      day.to = last;
    }
    return day.text;
  }

 private:
  static constexpr std::size_t kDays = 256;
  static std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }
  struct Day {
    std::int64_t from = 0, to = -1;  // the times known to have the date text: [from, to]
    std::string text;
  };
  const DosFs& fs_;
  std::vector<Day> days_;
};

const std::string& Date(std::int64_t when, DateCache& cache) { return cache.Date(when); }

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
  HostStat st;      // which directory it is (its private files are known by it)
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
  void AddFileRow(std::string_view name, std::uint64_t size, std::string_view date, std::string_view label) {
    AppendFileRow(&text_, name, size, date, label);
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

// A label whose file is gone: where it sorts (its DIR /ON key as two
// numbers: the base's eight bytes, then the extension's three above the
// record's number), and which record holds it.
struct Vanished {
  std::uint64_t base;
  std::uint64_t ext_number;
  std::uint64_t Ext() const { return ext_number >> 32; }
  std::uint32_t Number() const { return static_cast<std::uint32_t>(ext_number); }
};

Vanished VanishedOf(std::string_view name, std::uint32_t number) {
  DirOrderKey key = DirKeyOf(name);
  std::uint64_t base = 0, ext = 0;
  for (std::size_t k = 0; k < 8; ++k) base = (base << 8) | key[k];
  for (std::size_t k = 8; k < 11; ++k) ext = (ext << 8) | key[k];
  return Vanished{base, (ext << 32) | number};
}

// The name of a label's file.
std::string_view FileNameOf(const Label& l) { return std::string_view(l.path).substr(l.path.rfind('\\') + 1); }

// The row of a vanished label: size 0, dated by its label.
void AddVanishedRow(const Label& l, DateCache& dates, BlockOut& out) {
  out.AddFileRow(FileNameOf(l), 0, Date(l.created, dates), l.text);
}

// Sorted in DIR /ON order, the first record of a name (the lowest number) alone.
void SortUnique(std::vector<Vanished>& gone) {
  std::sort(gone.begin(), gone.end(), [](const Vanished& a, const Vanished& b) {
    return a.base != b.base ? a.base < b.base : a.ext_number < b.ext_number;
  });
  gone.erase(std::unique(gone.begin(), gone.end(),
                         [](const Vanished& a, const Vanished& b) { return a.base == b.base && a.Ext() == b.Ext(); }),
             gone.end());
}

// Records read again, each found by its number: a window of rows.
class ReadBack {
 public:
  /// Reads the records of numbers (in any order).
  void Read(const Labels& labels, std::vector<std::uint32_t> numbers) {
    size_ = labels.record;
    std::sort(numbers.begin(), numbers.end());
    found_.clear();
    bytes_.clear();
    int read = ReadRecords(labels, numbers, [&](std::uint32_t n, const char* record) {
      found_.push_back(n);
      bytes_.append(record, size_);
    });
    if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  }
  /// The record of a number read, or nullptr (the file shrank meanwhile).
  const char* Find(std::uint32_t n) const {
    auto at = std::lower_bound(found_.begin(), found_.end(), n);
    if (at == found_.end() || *at != n) return nullptr;
    return bytes_.data() + static_cast<std::size_t>(at - found_.begin()) * size_;
  }

 private:
  std::size_t size_ = 0;
  std::vector<std::uint32_t> found_;  // ascending
  std::string bytes_;                 // their records, in that order
};

// The rows of the labels whose file is gone (FBB keeps them until it
// restarts), in DIR /ON order; the first record of a name wins. Only their
// places are held, and of many only their record numbers: a run of places
// is sorted at a time and kept as its numbers, and the runs (most often
// one) are merged by the names their records give when they are read again
// for the rows.
class VanishedRows {
 public:
  explicit VanishedRows(std::size_t run) : run_(run ? run : 1) {}

  /// The labels of a directory will come: room for their numbers at once.
  void Expect(std::size_t labels) {
    if (labels > run_) numbers_.reserve(labels);
  }

  /// A vanished label, in file order.
  void Add(std::string_view name, std::uint32_t number) {
    if (gone_.empty()) gone_.reserve(std::min(run_, std::size_t{1024}));
    gone_.push_back(VanishedOf(name, number));
    if (gone_.size() >= run_) Seal();
  }

  void Write(const Labels& labels, DateCache& dates, BlockOut& out) {
    Seal();
    Merge(labels, dates, out);
  }

 private:
  // The run held is sorted, and its numbers kept.
  void Seal() {
    if (gone_.empty()) return;
    SortUnique(gone_);
    starts_.push_back(numbers_.size());
    for (const Vanished& v : gone_) numbers_.push_back(v.Number());
    gone_.clear();
  }

  // A run being merged: the records of its next numbers, read in one go.
  struct Cursor {
    std::size_t next = 0, end = 0;  // its numbers not yet read, in numbers_
    ReadBack records;
    std::vector<const char*> due;   // the records read, in the run's order
    std::size_t at = 0;             // the one due next
    Label head;                     // that one, decoded
  };

  // Reads the next records of a run; false once it has none left.
  bool Refill(const Labels& labels, Cursor& c) {
    c.due.clear();
    c.at = 0;
    while (c.due.empty() && c.next < c.end) {
      std::size_t to = std::min(c.end, c.next + kReadBack);
      std::vector<std::uint32_t> numbers(numbers_.begin() + static_cast<long>(c.next),
                                         numbers_.begin() + static_cast<long>(to));
      c.records.Read(labels, numbers);
      for (std::uint32_t n : numbers)
        if (const char* record = c.records.Find(n)) c.due.push_back(record);
      c.next = to;
    }
    return !c.due.empty();
  }

  void Merge(const Labels& labels, DateCache& dates, BlockOut& out) {
    std::vector<Cursor> runs(starts_.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      runs[r].next = starts_[r];
      runs[r].end = r + 1 < starts_.size() ? starts_[r + 1] : numbers_.size();
    }
    // The head of each run by its name; of equal names the lower record
    // first (the runs lie in file order), and only that one makes a row.
    struct Head {
      Vanished key;  // its number the run's
      std::size_t run;
    };
    auto later = [](const Head& a, const Head& b) {
      if (a.key.base != b.key.base) return a.key.base > b.key.base;
      if (a.key.Ext() != b.key.Ext()) return a.key.Ext() > b.key.Ext();
      return a.run > b.run;
    };
    std::vector<Head> heads;
    auto push = [&](std::size_t r) {
      Cursor& c = runs[r];
      if (c.at == c.due.size() && !Refill(labels, c)) return;
      DecodeLabel(c.due[c.at], labels.record, &c.head);
      heads.push_back(Head{VanishedOf(FileNameOf(c.head), 0), r});
      std::push_heap(heads.begin(), heads.end(), later);
    };
    for (std::size_t r = 0; r < runs.size(); ++r) push(r);
    bool any = false;
    Vanished last{};
    while (!heads.empty()) {
      std::pop_heap(heads.begin(), heads.end(), later);
      Head h = heads.back();
      heads.pop_back();
      Cursor& c = runs[h.run];
      if (!any || h.key.base != last.base || h.key.Ext() != last.Ext()) AddVanishedRow(c.head, dates, out);
      any = true;
      last = h.key;
      ++c.at;
      push(h.run);
    }
  }

  std::size_t run_;
  std::vector<Vanished> gone_;          // the run being gathered
  std::vector<std::uint32_t> numbers_;  // the sealed runs' numbers, each run sorted
  std::vector<std::size_t> starts_;     // where each sealed run begins in numbers_
};

// The distinct DOS names of a listing, each found again by its bytes
// without a string made for every label that looks one up: open addressing
// over views of the listing's own names.
class NameSlots {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  explicit NameSlots(std::size_t names) {
    std::size_t room = 16;
    while (room < 2 * names) room *= 2;
    slots_.assign(room, kNone);
  }
  /// The number of name (0, 1, ... in the order first met), made when new;
  /// the name's bytes must outlive the table.
  std::size_t Insert(std::string_view name) {
    std::size_t at = Slot(name);
    if (slots_[at] == kNone) {
      slots_[at] = names_.size();
      names_.push_back(name);
    }
    return slots_[at];
  }
  std::size_t Find(std::string_view name) const { return slots_[Slot(name)]; }

 private:
  std::size_t Slot(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>()(name) & mask;
    while (slots_[at] != kNone && names_[slots_[at]] != name) at = (at + 1) & mask;
    return at;
  }
  std::vector<std::size_t> slots_;
  std::vector<std::string_view> names_;
};

// KindOfHostName of a name upper-cased already, as a label's is.
HostName KindOfUpperName(std::string_view name) {
  if (name.empty() || name[0] == '.') return HostName::Hidden;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || c == '\\') return HostName::Unshowable;
  return IsVisibleName(name) && !IsUtf8Text(name) ? HostName::Dos : HostName::Long;
}

// What a DOS entry of a block is: a row of the list, or left out, and why.
struct EntryPlace {
  bool row = false;  // a directory or file row
  LeftOut::Why why = LeftOut::Why::NotDosName;
  bool quiet = false;  // private: no row and no line either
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

// A directory's entries as DosFs::ListVisible gives them, and its result.
struct Listing {
  int result = 0;
  std::vector<DosEntry> entries;
  std::vector<HostEntry> others;
};

// At most this many listings, and entries of them, wait for their blocks.
constexpr std::size_t kListingsAhead = 64;
constexpr std::size_t kEntriesAhead = 32768;

// The listings of the sub-directories' blocks, made in their order on a
// thread of its own, on a disk and drive map of its own, where the host
// gives one: listing and stating the next directories overlaps the reading
// of labels and the writing of the list. Each directory is listed once, by
// the thread or, without it, by its block.
class ListingsAhead {
 public:
  ListingsAhead(Services& sv, const std::vector<Block>& blocks) {
    if (!sv.listing_disk || blocks.size() < 2) return;
    disk_ = sv.listing_disk();
    if (!disk_) return;
    fs_.emplace(sv.fs, *disk_);
    for (const Block& b : blocks) hosts_.push_back(b.host);
    thread_ = std::thread([this] {
      try {
        for (const std::string& host : hosts_) {
          Listing l;
          l.result = fs_->ListVisible(host, &l.entries, &l.others);
          std::size_t weight = l.entries.size() + l.others.size();
          if (!queue_.Put(std::move(l), weight)) return;
        }
      } catch (...) {
        // The blocks left list their directories themselves.
      }
      queue_.Finish();
    });
  }
  ~ListingsAhead() {
    queue_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  /// The next block's listing; false when the thread has none (the block
  /// lists its directory itself, and so do all after it).
  bool Next(Listing* out) {
    if (!thread_.joinable() || done_) return false;
    Listing* front = queue_.Front();
    if (!front) {
      done_ = true;
      return false;
    }
    *out = std::move(*front);
    queue_.Pop();
    return true;
  }

 private:
  std::unique_ptr<Disk> disk_;
  std::optional<DosFs> fs_;
  std::vector<std::string> hosts_;
  AheadQueue<Listing> queue_{kListingsAhead, kEntriesAhead};
  bool done_ = false;
  std::thread thread_;
};

void WriteBlock(const Settings& s, Services& sv, const Block& b, const Labels& labels, bool root,
                std::vector<Block>* subdirs, ListFindings& found,
                const std::function<void(const std::string&)>& write, const std::string& own_file,
                std::size_t sort_run, DateCache& dates, ListingsAhead* ahead, const PrivateFiles& private_files) {
  found.blocks.push_back(b.dir);
  ListFindings::BlockPlace& place = found.block_place[b.dir];
  place = ListFindings::BlockPlace{b.key, b.dos, b.host, b.st, 0, 0, {}};
  BlockOut out(write);
  out.Add(HeaderLine(b.key) + RuleLine());
  Listing listing;
  if (!ahead || !ahead->Next(&listing)) listing.result = sv.fs.ListVisible(b.host, &listing.entries, &listing.others);
  RaiseUnlisted(listing.result, b.dos);
  std::vector<DosEntry>& entries = listing.entries;
  std::vector<HostEntry>& others = listing.others;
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
  const std::size_t first_left_out = found.left_out.size();  // this directory's lines begin here
  const PrivateFiles::InDir in = private_files.Of(b.st);
  if (in.Any()) found.private_dirs[b.dir] = in;
  std::unordered_set<std::string> long_files;
  std::unordered_set<std::string> long_dirs;  // upper-cased: a label of one names no vanished file
  std::vector<std::string> private_long;  // upper-cased: no row, and their labels name no vanished file
  // The sub-directories as a MAKE_LIST run's pages take them, to be put in
  // DIR /ON order: a block's, or a page in a folder of its own (a name no
  // list row can give a page to), or none (a twin took the name).
  struct FolderChild {
    std::string upper;
    ListFindings::Child child;
  };
  std::vector<FolderChild> folder_children;
  auto by_dir_order = [](const FolderChild& x, const FolderChild& y) {
    if (DirOrderBefore(x.upper, y.upper)) return true;
    if (DirOrderBefore(y.upper, x.upper)) return false;
    return x.child.host_name < y.child.host_name;
  };
  for (const HostEntry& h : others) {
    std::string host_path = HostPath(b.host, h.name);
    if (host_path == own_file) continue;
    HostName kind = KindOfHostName(h.name);
    if (kind == HostName::Hidden) continue;
    if (private_files.Hides(in, Upper(h.name), h.stat)) {
      private_long.push_back(Upper(h.name));
      continue;
    }
    if (kind == HostName::Long && !h.stat.is_dir) {
      long_files.insert(Upper(h.name));
      continue;
    }
    const bool folder = kind == HostName::Long && h.stat.is_dir;
    if (folder) long_dirs.insert(Upper(h.name));
    found.left_out.push_back(LeftOut{LeftOut::Why::NotDosName, b.dos, h.name, host_path, folder});
    if (folder)
      folder_children.push_back(FolderChild{Upper(h.name), {ListFindings::Child::Page::Folder, h.name, h.stat}});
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
  NameSlots names(entries.size());
  std::vector<OnDisk> on_disk;
  std::vector<std::size_t> of_entry;  // each entry's name in on_disk
  of_entry.reserve(entries.size());
  const std::string* last_dir_row = nullptr;  // twins: the first in byte order has the name
  for (const DosEntry& e : entries) {
    places.push_back(private_files.Hides(in, e.dos_name, e.stat) ? EntryPlace{false, {}, true} : PlaceOf(s, e, root));
    if (places.back().row && e.stat.is_dir) {
      if (last_dir_row && *last_dir_row == e.dos_name) places.back() = EntryPlace{false, LeftOut::Why::NameTaken};
      else last_dir_row = &e.dos_name;
    }
    std::size_t id = names.Insert(e.dos_name);
    if (id == on_disk.size()) on_disk.emplace_back();
    on_disk[id].row |= places.back().row;
    of_entry.push_back(id);
  }
  VanishedRows gone(sort_run);
  std::vector<std::uint32_t> long_labels;
  std::unordered_set<std::string> long_labelled;
  std::vector<std::string> gone_long;  // upper-cased, as labelled
  std::unordered_set<std::string> gone_long_seen;
  auto labelled = labels.records.find(b.key);
  if (labelled != labels.records.end()) gone.Expect(labelled->second.size());
  LabelCensus& census = found.census;
  int read = ForEachLabel(labels, b.key, [&](std::uint32_t number, Label& label) {
    const std::string_view name = std::string_view(label.path).substr(label.path.rfind('\\') + 1);
    if (std::size_t id = names.Find(name); id != NameSlots::kNone) {
      OnDisk& at = on_disk[id];
      ++(at.row ? census.on_disk : census.unpublished);
      if (!at.labelled) at = OnDisk{std::move(label.text), true, at.row};
      return;
    }
    if (!long_files.empty() && long_files.count(std::string(name))) {
      ++census.on_disk;  // read again for its row on the page
      if (long_labelled.emplace(name).second) long_labels.push_back(number);
      return;
    }
    if (!long_dirs.empty() && long_dirs.count(std::string(name))) {
      ++census.on_disk;  // the label of its row, on its parent's page
      return;
    }
    if (!private_long.empty() && std::find(private_long.begin(), private_long.end(), name) != private_long.end()) {
      ++census.unpublished;
      return;
    }
    switch (KindOfUpperName(name)) {
      case HostName::Dos:
        if (IsUnlistable(name)) break;
        ++census.vanished;
        gone.Add(name, number);
        return;
      case HostName::Long:
        ++census.vanished;
        if (gone_long_seen.emplace(name).second) gone_long.emplace_back(name);
        return;
      default:
        break;
    }
    ++census.unpublished;
  });
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  if (!long_files.empty()) found.long_names[b.dir] = LongNameDir{b.host, std::move(long_labels), std::move(private_long)};
  // What cannot be published and the directory rows, then the file rows;
  // the directories a twin took the name of last of the directory's lines.
  std::vector<LeftOut> name_taken;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const DosEntry& e = entries[k];
    if (places[k].quiet) {
      if (!e.stat.is_dir) found.without_row[b.dir].push_back(e.dos_name);
    } else if (places[k].why == LeftOut::Why::NameTaken) {
      name_taken.push_back(LeftOut{places[k].why, b.dos, e.host_name, HostPath(b.host, e.host_name)});
      folder_children.push_back(FolderChild{e.dos_name, {ListFindings::Child::Page::NameTaken, e.host_name, e.stat}});
    } else if (!places[k].row) {
      // A directory no list row gives a page: a MAKE_LIST run gives it one.
      const bool folder = e.stat.is_dir && places[k].why != LeftOut::Why::NotDosName;
      found.left_out.push_back(LeftOut{places[k].why, b.dos, e.host_name, HostPath(b.host, e.host_name), folder});
      if (folder)
        folder_children.push_back(FolderChild{e.dos_name, {ListFindings::Child::Page::Folder, e.host_name, e.stat}});
      if (places[k].why == LeftOut::Why::Unlistable && !e.stat.is_dir) found.without_row[b.dir].push_back(e.dos_name);
    } else if (e.stat.is_dir) {
      out.Add(DirRowLine(e.dos_name, Date(e.stat.mtime(), dates), on_disk[of_entry[k]].text));
      folder_children.push_back(FolderChild{e.dos_name, {ListFindings::Child::Page::Block, e.host_name, e.stat}});
      subdirs->push_back(Block{e.dos_name, b.key + "\\" + e.dos_name, b.dos + "\\" + e.dos_name,
                               HostPath(b.host, e.host_name), e.stat});
    }
  }
  found.left_out.insert(found.left_out.end(), std::make_move_iterator(name_taken.begin()),
                        std::make_move_iterator(name_taken.end()));
  // Of long-named directories whose names differ only in letter case, the
  // first in byte order has the page.
  std::stable_sort(folder_children.begin(), folder_children.end(), by_dir_order);
  for (std::size_t k = 1; k < folder_children.size(); ++k) {
    FolderChild& c = folder_children[k];
    if (c.child.page == ListFindings::Child::Page::Folder && c.upper == folder_children[k - 1].upper) {
      c.child.page = ListFindings::Child::Page::NameTaken;
      found.left_out.push_back(
          LeftOut{LeftOut::Why::NameTaken, b.dos, c.child.host_name, HostPath(b.host, c.child.host_name)});
    }
  }
  for (FolderChild& c : folder_children) place.children.push_back(std::move(c.child));
  std::sort(gone_long.begin(), gone_long.end(), [](const std::string& x, const std::string& y) {
    return DirOrderBefore(x, y) || (!DirOrderBefore(y, x) && x < y);
  });
  // The labels of long-named files gone from disk come first of the
  // directory's lines, before what it leaves out.
  std::vector<LeftOut> vanished;
  for (std::string& name : gone_long)
    vanished.push_back(LeftOut{LeftOut::Why::Vanished, b.dos, name, HostPath(b.host, name)});
  found.left_out.insert(found.left_out.begin() + static_cast<std::ptrdiff_t>(first_left_out),
                        std::make_move_iterator(vanished.begin()), std::make_move_iterator(vanished.end()));
  place.first_line = first_left_out;
  place.end_line = found.left_out.size();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const DosEntry& e = entries[k];
    if (places[k].row && !e.stat.is_dir)
      out.AddFileRow(e.dos_name, e.stat.size, Date(e.stat.mtime(), dates), on_disk[of_entry[k]].text);
  }
  gone.Write(labels, dates, out);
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

// The new list: compared with the list there as it is made, and written into
// its own file (temp) only from the first byte that differs, the bytes before
// it copied from the old list. A list that comes out the same is never
// written: the file there keeps its inode, its time and its blocks.
class ListOutput {
 public:
  ListOutput(Disk& disk, const std::string& final_path, std::string temp, std::string shown)
      : disk_(disk), temp_(std::move(temp)), shown_(std::move(shown)) {
    old_ = disk.Open(final_path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
    HostStat st;
    if (old_ >= 0 && (disk.FileStat(old_, &st) < 0 || !st.is_regular)) Drop();
    old_size_ = old_ >= 0 ? st.size : 0;
  }
  ~ListOutput() { Drop(); }
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;

  /// Adds bytes of the list: 0 or the error number.
  int Add(std::string_view bytes) {
    if (fd_ < 0 && old_ >= 0) {
      long same = std::max(0L, SameBytes(disk_, old_, at_, bytes));
      at_ += static_cast<std::uint64_t>(same);
      bytes.remove_prefix(static_cast<std::size_t>(same));
      if (bytes.empty()) return 0;
    }
    if (fd_ < 0) {
      if (int begun = Begin(); begun) return begun;
    }
    return WriteAll(disk_, fd_, bytes);
  }
  /// The list is whole: a file there that is longer differs too.
  int End() { return fd_ < 0 && (old_ < 0 || old_size_ != at_) ? Begin() : 0; }
  bool unchanged() const { return fd_ < 0; }
  int fd() const { return fd_; }

 private:
  // The new file, holding the old list's bytes that stay.
  int Begin() {
    fd_ = disk_.Open(temp_, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock);
    if (fd_ < 0) Raise(ErrorFromErrno(-fd_, HostOp::OpenOutput), shown_);
    std::string piece;
    for (std::uint64_t copied = 0; copied < at_;) {
      piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(at_ - copied, kListWrite)));
      long got = disk_.ReadAt(old_, piece.data(), piece.size(), copied);
      if (got <= 0) return got < 0 ? ErrorFromErrno(static_cast<int>(-got), HostOp::Read) : kDeviceIo;
      piece.resize(static_cast<std::size_t>(got));
      if (int put = WriteAll(disk_, fd_, piece); put) return put;
      copied += static_cast<std::uint64_t>(got);
    }
    Drop();
    return 0;
  }
  void Drop() {
    if (old_ >= 0) disk_.Close(old_);
    old_ = -1;
  }

  Disk& disk_;
  std::string temp_, shown_;
  int old_ = -1;
  std::uint64_t old_size_ = 0;
  std::uint64_t at_ = 0;  // the bytes the new list shares with the old so far
  int fd_ = -1;
};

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

HostName KindOfHostName(std::string_view name) { return KindOfUpperName(Upper(name)); }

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
    case LeftOut::Why::NameTaken: why = " non pubblicata: nome gia' usato da un'altra directory"; break;
    case LeftOut::Why::NoFolder: why = " non pubblicata: la cartella della sua pagina non si puo' creare"; break;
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
    case LeftOut::Why::NameTaken:
      return dir + "a directory whose name differs only in letter case has that page";
    case LeftOut::Why::NoFolder:
      return dir + "a file or link stands where the folder of its page must be made";
    case LeftOut::Why::Vanished:
      return "gone: " + l.dir + "\\" + name + ": FBB keeps its label, the file is not on disk";
  }
  return {};
}

void MakeList(const Settings& s, Services& sv, const Labels& labels, ListFindings* found,
              const std::function<void(const std::string& block)>& write, const std::string& own_file,
              std::size_t sort_run) {
  Block root{s.YappName, s.YappName, "", "", {}};
  FindRoot(s, sv, &root.dos, &root.host);
  RefuseInsideArea(s, sv, root.host);
  if (int looked = sv.fs.disk().Stat(root.host, &root.st); looked < 0)
    Raise(ErrorFromErrno(-looked, HostOp::Read), root.dos);
  found->private_files = PrivateFiles(s, sv, root.st);
  const PrivateFiles& private_files = found->private_files;
  std::vector<Block> subdirs;
  DateCache dates(sv.fs);
  WriteBlock(s, sv, root, labels, true, &subdirs, *found, write, own_file, sort_run, dates, nullptr, private_files);
  ListingsAhead ahead(sv, subdirs);
  for (const Block& sub : subdirs)
    WriteBlock(s, sv, sub, labels, false, nullptr, *found, write, own_file, sort_run, dates, &ahead, private_files);
  // Labels of no block (deeper directories, left out ones, outside the area).
  long all = 0;
  for (const auto& [dir, numbers] : labels.records) all += static_cast<long>(numbers.size());
  LabelCensus& n = found->census;
  n.unpublished = all - n.on_disk - n.vanished;
}

std::unordered_map<std::string, std::vector<std::string>> DosHostNames(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::vector<std::string>> out;
  for (const std::string& name : names)
    if (KindOfHostName(name) == HostName::Dos) out[Upper(name)].push_back(name);
  for (auto& [dos, hosts] : out)
    if (hosts.size() > 1) std::sort(hosts.begin(), hosts.end());
  return out;
}

std::vector<LongName> LongNamesOf(Services& sv, const LongNameDir& dir, const Labels& labels, const std::string& dos,
                                  std::vector<std::string> names) {
  // A stat of the long names only: the directory's other files are the list's.
  std::vector<LongName> out;
  std::unordered_map<std::string, std::size_t> at;  // upper-cased name -> its place in out
  for (std::string& name : names) {
    HostStat st;
    if (KindOfHostName(name) != HostName::Long) continue;
    if (std::find(dir.hidden.begin(), dir.hidden.end(), Upper(name)) != dir.hidden.end()) continue;
    // Gone meanwhile, or a directory: no row. One the disk failed to tell
    // of would be a row missing without a word.
    if (int looked = sv.fs.disk().Stat(HostPath(dir.host, name), &st); looked < 0) {
      if (looked == -ENOENT) continue;
      Raise(ErrorFromErrno(-looked, HostOp::Read), dos);
    }
    if (st.is_dir) continue;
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
  ListOutput out(disk, final_path, temp, made.list);
  int error = 0;
  std::string failed_on = made.list;
  // The blocks go out in large writes: small directories make small blocks.
  std::string pending;
  pending.reserve(kListWrite + (1 << 17));  // and a block's piece of about 64 KiB
  try {
    MakeList(
        s, sv, labels, &made.found, [&](const std::string& block) {
          pending += block;
          if (pending.size() >= kListWrite) {
            if (!error) error = out.Add(pending);
            pending.clear();
          }
        },
        temp);
    if (!error) error = out.Add(pending);
    if (!error) error = out.End();
  } catch (const RunError& e) {
    error = e.number();
    failed_on = e.file();  // the area or the label file, not the list
  }
  if (!error && out.unchanged()) return made;  // the list there is this list: left as it is
  const int fd = out.fd();
  // On the disk before it takes the old list's place, and its name after:
  // a power cut must leave the old list or the whole new one.
  if (!error) {
    int synced = disk.Sync(fd);
    if (synced < 0) error = ErrorFromErrno(-synced, HostOp::Write);
  }
  int closed = fd < 0 ? 0 : disk.Close(fd);
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (!error) {
    int moved = disk.Replace(temp, final_path);
    if (moved < 0) error = ErrorFromErrno(-moved, HostOp::Write);
  }
  if (error) {
    if (fd >= 0) disk.Remove(temp);
    Raise(error, failed_on);
  }
  if (int synced = disk.SyncDir(dir); synced < 0) Raise(ErrorFromErrno(-synced, HostOp::Write), made.list);
  return made;
}

}  // namespace dirweave
