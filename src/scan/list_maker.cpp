#include "scan/list_maker.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/leftovers.h"
#include "scan/block_out.h"
#include "scan/list_dates.h"
#include "scan/list_grammar.h"
#include "scan/list_output.h"
#include "scan/listings_ahead.h"
#include "scan/name_slots.h"
#include "scan/private_files.h"
#include "scan/vanished_rows.h"
#include "text/errors.h"
#include "text/utf8.h"

namespace dirweave {
namespace {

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

// One block of the list, written in its steps: its directory listed, what
// no row can name sorted out, its entries placed, its labels read, its
// lines and rows written. The steps share what the block found so far.
class BlockWriter {
 public:
  BlockWriter(const Settings& s, Services& sv, const Block& b, const Labels& labels, bool root,
              std::vector<Block>* subdirs, ListFindings& found, const std::function<void(const std::string&)>& write,
              const std::string& own_file, std::size_t sort_run, DateCache& dates, const PrivateFiles& private_files)
      : s_(s), sv_(sv), b_(b), labels_(labels), root_(root), subdirs_(subdirs), found_(found), own_file_(own_file),
        dates_(dates), private_files_(private_files), out_(write), gone_(sort_run) {}

  void Write(ListingsAhead* ahead) {
    found_.blocks.push_back(b_.dir);
    place_ = &found_.block_place[b_.dir];
    *place_ = ListFindings::BlockPlace{b_.key, b_.dos, b_.host, b_.st, 0, 0, {}};
    out_.Add(HeaderLine(b_.key) + RuleLine());
    List(ahead);
    SortOutOthers();
    PlaceEntries();
    ReadLabels();
    WriteDirectoryLines();
    SettleTwinFolders();
    PutVanishedLongFirst();
    WriteFileRows();
  }

 private:
  // The sub-directories as a MAKE_LIST run's pages take them, to be put in
  // DIR /ON order: a block's, or a page in a folder of its own (a name no
  // list row can give a page to), or none (a twin took the name).
  struct FolderChild {
    std::string upper;
    ListFindings::Child child;
  };
  // The label of every name on disk (a directory's too: it never makes a
  // vanished row); the first record of a name wins.
  struct OnDisk {
    std::string text;
    bool labelled = false;
    bool row = false;
  };

  // The directory's listing, from the thread ahead or made here. Names DOS
  // could see that are UTF-8 are Linux names, long names like the others:
  // no row of the list holds them.
  void List(ListingsAhead* ahead) {
    if (!ahead || !ahead->Next(&listing_))
      listing_.result = sv_.fs.ListVisible(b_.host, &listing_.entries, &listing_.others);
    RaiseUnlisted(listing_.result, b_.dos);
    std::vector<DosEntry>& entries = listing_.entries;
    std::vector<HostEntry>& others = listing_.others;
    auto linux_names = std::stable_partition(entries.begin(), entries.end(),
                                             [](const DosEntry& e) { return !IsUtf8Text(e.host_name); });
    if (linux_names != entries.end()) {
      for (auto e = linux_names; e != entries.end(); ++e) others.push_back(HostEntry{std::move(e->host_name), e->stat});
      entries.erase(linux_names, entries.end());
      std::sort(others.begin(), others.end(), [](const HostEntry& x, const HostEntry& y) { return x.name < y.name; });
    }
  }

  // The files of long names get their rows on the page from the disk; what
  // no row can name is left out, in host-name byte order.
  void SortOutOthers() {
    first_left_out_ = found_.left_out.size();  // this directory's lines begin here
    in_ = private_files_.Of(b_.st);
    if (in_.Any()) found_.private_dirs[b_.dir] = in_;
    for (const HostEntry& h : listing_.others) {
      std::string host_path = HostPath(b_.host, h.name);
      if (host_path == own_file_) continue;
      HostName kind = KindOfHostName(h.name);
      if (kind == HostName::Hidden) continue;
      if (private_files_.Hides(in_, Upper(h.name), h.stat)) {
        private_long_.push_back(Upper(h.name));
        continue;
      }
      if (kind == HostName::Long && !h.stat.is_dir) {
        long_files_.insert(Upper(h.name));
        continue;
      }
      const bool folder = kind == HostName::Long && h.stat.is_dir;
      if (folder) long_dirs_.insert(Upper(h.name));
      found_.left_out.push_back(LeftOut{LeftOut::Why::NotDosName, b_.dos, h.name, host_path, folder});
      if (folder)
        folder_children_.push_back(FolderChild{Upper(h.name), {ListFindings::Child::Page::Folder, h.name, h.stat}});
    }
  }

  // Each DOS entry a row or left out, and its name's slot for its label.
  void PlaceEntries() {
    const std::vector<DosEntry>& entries = listing_.entries;
    places_.reserve(entries.size());
    names_.emplace(entries.size());
    of_entry_.reserve(entries.size());
    const std::string* last_dir_row = nullptr;  // twins: the first in byte order has the name
    for (const DosEntry& e : entries) {
      places_.push_back(private_files_.Hides(in_, e.dos_name, e.stat) ? EntryPlace{false, {}, true}
                                                                         : PlaceOf(s_, e, root_));
      if (places_.back().row && e.stat.is_dir) {
        if (last_dir_row && *last_dir_row == e.dos_name) places_.back() = EntryPlace{false, LeftOut::Why::NameTaken};
        else last_dir_row = &e.dos_name;
      }
      std::size_t id = names_->Insert(e.dos_name);
      if (id == on_disk_.size()) on_disk_.emplace_back();
      on_disk_[id].row |= places_.back().row;
      of_entry_.push_back(id);
    }
  }

  // Every label of the block: its entry's, a long-named file's (read again
  // for its row on the page), or one of a file gone, counted.
  void ReadLabels() {
    std::vector<std::uint32_t> long_labels;
    std::unordered_set<std::string> long_labelled;
    std::unordered_set<std::string> gone_long_seen;
    auto labelled = labels_.records.find(b_.key);
    if (labelled != labels_.records.end()) gone_.Expect(labelled->second.size());
    LabelCensus& census = found_.census;
    int read = ForEachLabel(labels_, b_.key, [&](std::uint32_t number, Label& label) {
      const std::string_view name = std::string_view(label.path).substr(label.path.rfind('\\') + 1);
      if (std::size_t id = names_->Find(name); id != NameSlots::kNone) {
        OnDisk& at = on_disk_[id];
        ++(at.row ? census.on_disk : census.unpublished);
        if (!at.labelled) at = OnDisk{std::move(label.text), true, at.row};
        return;
      }
      if (!long_files_.empty() && long_files_.count(std::string(name))) {
        ++census.on_disk;  // read again for its row on the page
        if (long_labelled.emplace(name).second) long_labels.push_back(number);
        return;
      }
      if (!long_dirs_.empty() && long_dirs_.count(std::string(name))) {
        ++census.on_disk;  // the label of its row, on its parent's page
        return;
      }
      if (!private_long_.empty() && std::find(private_long_.begin(), private_long_.end(), name) != private_long_.end()) {
        ++census.unpublished;
        return;
      }
      switch (KindOfUpperName(name)) {
        case HostName::Dos:
          if (IsUnlistable(name)) break;
          ++census.vanished;
          gone_.Add(name, number);
          return;
        case HostName::Long:
          ++census.vanished;
          if (gone_long_seen.emplace(name).second) gone_long_.emplace_back(name);
          return;
        default:
          break;
      }
      ++census.unpublished;
    });
    if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels_.name);
    if (!long_files_.empty())
      found_.long_names[b_.dir] = LongNameDir{b_.host, std::move(long_labels), std::move(private_long_)};
  }

  // What cannot be published and the directory rows, then the file rows;
  // the directories a twin took the name of last of the directory's lines.
  void WriteDirectoryLines() {
    const std::vector<DosEntry>& entries = listing_.entries;
    std::vector<LeftOut> name_taken;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const DosEntry& e = entries[k];
      if (places_[k].quiet) {
        if (!e.stat.is_dir) found_.without_row[b_.dir].push_back(e.dos_name);
      } else if (places_[k].why == LeftOut::Why::NameTaken) {
        name_taken.push_back(LeftOut{places_[k].why, b_.dos, e.host_name, HostPath(b_.host, e.host_name)});
        folder_children_.push_back(
            FolderChild{e.dos_name, {ListFindings::Child::Page::NameTaken, e.host_name, e.stat}});
      } else if (!places_[k].row) {
        // A directory no list row gives a page: a MAKE_LIST run gives it one.
        const bool folder = e.stat.is_dir && places_[k].why != LeftOut::Why::NotDosName;
        found_.left_out.push_back(LeftOut{places_[k].why, b_.dos, e.host_name, HostPath(b_.host, e.host_name), folder});
        if (folder)
          folder_children_.push_back(
              FolderChild{e.dos_name, {ListFindings::Child::Page::Folder, e.host_name, e.stat}});
        if (places_[k].why == LeftOut::Why::Unlistable && !e.stat.is_dir)
          found_.without_row[b_.dir].push_back(e.dos_name);
      } else if (e.stat.is_dir) {
        out_.Add(DirRowLine(e.dos_name, dates_.Date(e.stat.mtime()), on_disk_[of_entry_[k]].text));
        folder_children_.push_back(FolderChild{e.dos_name, {ListFindings::Child::Page::Block, e.host_name, e.stat}});
        subdirs_->push_back(Block{e.dos_name, b_.key + "\\" + e.dos_name, b_.dos + "\\" + e.dos_name,
                                  HostPath(b_.host, e.host_name), e.stat});
      }
    }
    found_.left_out.insert(found_.left_out.end(), std::make_move_iterator(name_taken.begin()),
                           std::make_move_iterator(name_taken.end()));
  }

  // Of long-named directories whose names differ only in letter case, the
  // first in byte order has the page.
  void SettleTwinFolders() {
    auto by_dir_order = [](const FolderChild& x, const FolderChild& y) {
      if (DirOrderBefore(x.upper, y.upper)) return true;
      if (DirOrderBefore(y.upper, x.upper)) return false;
      return x.child.host_name < y.child.host_name;
    };
    std::stable_sort(folder_children_.begin(), folder_children_.end(), by_dir_order);
    for (std::size_t k = 1; k < folder_children_.size(); ++k) {
      FolderChild& c = folder_children_[k];
      if (c.child.page == ListFindings::Child::Page::Folder && c.upper == folder_children_[k - 1].upper) {
        c.child.page = ListFindings::Child::Page::NameTaken;
        found_.left_out.push_back(
            LeftOut{LeftOut::Why::NameTaken, b_.dos, c.child.host_name, HostPath(b_.host, c.child.host_name)});
      }
    }
    for (FolderChild& c : folder_children_) place_->children.push_back(std::move(c.child));
  }

  // The labels of long-named files gone from disk come first of the
  // directory's lines, before what it leaves out.
  void PutVanishedLongFirst() {
    std::sort(gone_long_.begin(), gone_long_.end(), [](const std::string& x, const std::string& y) {
      return DirOrderBefore(x, y) || (!DirOrderBefore(y, x) && x < y);
    });
    std::vector<LeftOut> vanished;
    for (std::string& name : gone_long_)
      vanished.push_back(LeftOut{LeftOut::Why::Vanished, b_.dos, name, HostPath(b_.host, name)});
    found_.left_out.insert(found_.left_out.begin() + static_cast<std::ptrdiff_t>(first_left_out_),
                           std::make_move_iterator(vanished.begin()), std::make_move_iterator(vanished.end()));
    place_->first_line = first_left_out_;
    place_->end_line = found_.left_out.size();
  }

  // The file rows in DIR /ON order, then the rows of the files gone, and
  // the block's end.
  void WriteFileRows() {
    const std::vector<DosEntry>& entries = listing_.entries;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const DosEntry& e = entries[k];
      if (places_[k].row && !e.stat.is_dir)
        out_.AddFileRow(e.dos_name, e.stat.size, dates_.Date(e.stat.mtime()), on_disk_[of_entry_[k]].text);
    }
    gone_.Write(labels_, dates_, out_);
    out_.Add(BlockEndLine());
    out_.Flush();
  }

  const Settings& s_;
  Services& sv_;
  const Block& b_;
  const Labels& labels_;
  const bool root_;
  std::vector<Block>* subdirs_;
  ListFindings& found_;
  const std::string& own_file_;
  DateCache& dates_;
  const PrivateFiles& private_files_;
  BlockOut out_;
  ListFindings::BlockPlace* place_ = nullptr;
  VisibleListing listing_;
  std::size_t first_left_out_ = 0;
  PrivateFiles::InDir in_;
  std::unordered_set<std::string> long_files_;
  std::unordered_set<std::string> long_dirs_;  // upper-cased: a label of one names no vanished file
  std::vector<std::string> private_long_;      // upper-cased: no row, and their labels name no vanished file
  std::vector<FolderChild> folder_children_;
  std::vector<EntryPlace> places_;
  std::optional<NameSlots> names_;
  std::vector<OnDisk> on_disk_;
  std::vector<std::size_t> of_entry_;  // each entry's name in on_disk_
  VanishedRows gone_;
  std::vector<std::string> gone_long_;  // upper-cased, as labelled
};

void WriteBlock(const Settings& s, Services& sv, const Block& b, const Labels& labels, bool root,
                std::vector<Block>* subdirs, ListFindings& found,
                const std::function<void(const std::string&)>& write, const std::string& own_file,
                std::size_t sort_run, DateCache& dates, ListingsAhead* ahead, const PrivateFiles& private_files) {
  BlockWriter(s, sv, b, labels, root, subdirs, found, write, own_file, sort_run, dates, private_files).Write(ahead);
}

// The YAPP root's full DOS name and host directory; a missing area is error
// 76 naming it.
void FindRoot(const Settings& s, Services& sv, std::string* dos, std::string* host) {
  *dos = sv.fs.FullName(Value(s.ListDirBase)).Text();
  try {
    *host = sv.fs.HostDir(sv.fs.FullName(*dos));
  } catch (const RunError& e) {
    RaiseAbout(e, *dos);
  }
}

}  // namespace

HostName KindOfHostName(std::string_view name) { return KindOfUpperName(Upper(name)); }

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
  std::vector<std::string> hosts;
  for (const Block& b : subdirs) hosts.push_back(b.host);
  ListingsAhead ahead(sv, std::move(hosts));  // one copy of the paths, the thread's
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

namespace {

// Where the list goes on the host. The list is a file the run writes: a
// link, FIFO, device or directory standing under its name is never
// replaced, as no page or log is written through one.
void PlaceOfList(const Settings& s, Services& sv, MadeList* made, std::string* dir, std::string* name) {
  DosName dos;
  const std::string& list = Value(s.ListPath);
  try {
    dos = sv.fs.FullName(list);
  } catch (const RunError& e) {
    RaiseAbout(e, sv.fs.ShownName(list));
  }
  made->list = dos.Text();
  try {
    sv.fs.HostFile(dos, dir, name);
  } catch (const RunError& e) {
    RaiseAbout(e, made->list);
  }
  HostStat there;
  if (sv.fs.disk().LinkStat(HostPath(*dir, *name), &there) == 0 && (there.is_link || !there.is_regular))
    Raise(kAccess, made->list);
}

// The list made from the disk into out, in large writes (small directories
// make small blocks): 0, or the error number, the file it is about in
// *failed_on (the area or the label file, not the list, when the making
// failed).
int WriteList(const Settings& s, Services& sv, MadeList* made, ListOutput& out, const std::string& temp,
              std::string* failed_on) {
  int error = 0;
  std::string pending;
  pending.reserve(kListWrite + (1 << 17));  // and a block's piece of about 64 KiB
  try {
    MakeList(
        s, sv, *made->label_file, &made->found,
        [&](const std::string& block) {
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
    *failed_on = e.file();
  }
  return error;
}

// The new list in the old one's place: on the disk before it takes the old
// list's place, and its name after, so that a power cut leaves the old list
// or the whole new one. An error met on the way, or before it, raises
// naming failed_on once the new file is gone.
void PutInPlace(Disk& disk, ListOutput& out, const std::string& temp, const std::string& final_path,
                const std::string& dir, int error, const std::string& failed_on, const std::string& shown) {
  const bool made = out.fd() >= 0;
  if (!error) {
    int synced = disk.Sync(out.fd());
    if (synced < 0) error = ErrorFromErrno(-synced, HostOp::Write);
  }
  int closed = out.Close();
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (!error) {
    int moved = disk.Replace(temp, final_path);
    if (moved < 0) error = ErrorFromErrno(-moved, HostOp::Write);
  }
  if (error) {
    if (made) disk.Remove(temp);
    Raise(error, failed_on);
  }
  if (int synced = disk.SyncDir(dir); synced < 0) Raise(ErrorFromErrno(-synced, HostOp::Write), shown);
}

}  // namespace

MadeList MakeListFile(const Settings& s, Services& sv) {
  MadeList made;
  OpenLabels(s, sv, made.label_file.get(), &made);
  std::string dir, name;
  PlaceOfList(s, sv, &made, &dir, &name);
  Disk& disk = sv.fs.disk();
  const std::string final_path = HostPath(dir, name);
  RemoveLeftovers(disk, dir, name, sv.pid);
  const std::string temp = OwnName(final_path, sv.pid);
  ListOutput out(disk, final_path, temp, made.list);
  std::string failed_on = made.list;
  int error = WriteList(s, sv, &made, out, temp, &failed_on);
  if (!error && out.unchanged()) return made;  // the list there is this list: left as it is
  PutInPlace(disk, out, temp, final_path, dir, error, failed_on, made.list);
  return made;
}

}  // namespace dirweave
