#include "platform/dosfs.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "text/errors.h"
#include "text/text.h"

namespace dirweave {
namespace {

constexpr std::size_t kMaxFullName = 129;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Lexically tidies an absolute host path: "//", "/./" and "x/.." folded.
std::string TidyHostPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// One component of a name, brought to upper-case 8.3 form.
std::string ShortenComponent(std::string_view comp) {
  std::string out = ShortName(comp);
  if (out.empty()) Raise(kBadName);
  return out;
}

}  // namespace

bool ParseDriveMap(std::string_view map, const std::string& cwd, std::vector<Drive>* drives,
                   std::string* bad) {
  drives->clear();
  std::size_t i = 0;
  while (i <= map.size()) {
    std::size_t j = map.find(';', i);
    if (j == std::string_view::npos) j = map.size();
    std::string entry(map.substr(i, j - i));
    i = j + 1;
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    if (eq != 1 || !IsLetter(entry[0]) || eq + 1 >= entry.size()) {
      *bad = entry;
      return false;
    }
    Drive d;
    d.letter = UpperLetter(entry[0]);
    std::string host = entry.substr(eq + 1);
    if (host[0] != '/') host = cwd + "/" + host;
    d.host = StripTrailingSlashes(TidyHostPath(host));
    for (const Drive& other : *drives) {
      if (other.letter == d.letter) {
        *bad = entry;
        return false;
      }
    }
    drives->push_back(d);
  }
  if (drives->empty()) drives->push_back(Drive{'C', "/"});
  return true;
}

std::string DosName::Text() const {
  std::string out{drive, ':', '\\'};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out;
}

DosName DosName::Parent() const {
  DosName p = *this;
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

bool IsForbiddenNameByte(unsigned char c) {
  switch (c) {
    case '"': case '+': case ',': case ';': case '<': case '=': case '>': case '[': case ']': case '|': case '*':
    case '?':
      return true;
    default:
      return false;
  }
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

char DrivePrefix(std::string_view name) {
  return name.size() >= 2 && IsLetter(name[0]) && name[1] == ':' ? UpperLetter(name[0]) : 0;
}

std::string ShortName(std::string_view comp) {
  std::string_view base, ext;
  if (!SplitName(comp, &base, &ext) || base.empty()) return {};
  std::string out = Upper(base.substr(0, 8));
  if (!ext.empty()) {
    out += '.';
    out += Upper(ext.substr(0, 3));
  }
  return out;
}

DirOrderKey DirKeyOf(std::string_view dos_name) {
  DirOrderKey k{};
  std::string_view base, ext;
  SplitName(dos_name, &base, &ext);
  std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), k.begin());
  std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), k.begin() + 8);
  return k;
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

bool IsVisibleName(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    // A blank, and the separators of a full name, on top of the forbidden bytes.
    if (c < 33 || IsForbiddenNameByte(c) || c == ':' || c == '/' || c == '\\') return false;
  }
  std::string_view base, ext;
  if (!SplitName(name, &base, &ext)) return false;
  bool dotted = base.size() != name.size();
  return !base.empty() && base.size() <= 8 && ext.size() <= 3 && (!dotted || !ext.empty());
}

std::string HostPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

void SplitHostPath(const std::string& path, std::string* dir, std::string* name) {
  std::size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SplitName(std::string_view name, std::string_view* base, std::string_view* ext) {
  std::size_t dot = name.find('.');
  *base = name.substr(0, dot);
  *ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return ext->find('.') == std::string_view::npos;
}

int ErrorFromErrno(int err, HostOp op) {
  switch (err) {
    case ENOENT:
      return op == HostOp::OpenInput ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ELOOP:
      return kAccess;
    case EAGAIN: case ETXTBSY:
      return kPermission;
    case EMFILE: case ENFILE:
      return kTooManyFiles;
    case ENOSPC: case EDQUOT:
      return kDiskFull;
    case EIO:
      return kDeviceIo;
    case ENXIO: case ENODEV:
      return kDeviceUnavailable;
    default:
      switch (op) {
        case HostOp::OpenInput: return kFileNotFound;
        case HostOp::OpenOutput: return kTooManyFiles;
        case HostOp::Read: return kDeviceIo;
        default: return kAccess;
      }
  }
}

DosFs::DosFs(Disk& disk, std::vector<Drive> drives, const std::string& host_cwd, LocalTime local_time)
    : disk_(&disk), local_time_(std::move(local_time)), drives_(std::move(drives)) {
  // The drive whose host directory holds the working directory (the longest
  // one), when every component below it is a DOS name; otherwise the first
  // drive at its root.
  current_drive_ = drives_.front().letter;
  const Drive* best = nullptr;
  std::string best_rest;
  std::size_t best_len = 0;
  for (const Drive& d : drives_) {
    std::string host = disk_->RealPath(d.host);
    if (host.empty()) host = d.host;
    std::string rest;
    if (host == "/") {
      rest = host_cwd;
    } else if (host_cwd == host || host_cwd.rfind(host + "/", 0) == 0) {
      rest = host_cwd.substr(host.size());
    } else {
      continue;
    }
    if (best && host.size() <= best_len) continue;
    best = &d;
    best_len = host.size();
    best_rest = rest;
  }
  if (!best) return;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < best_rest.size()) {
    std::size_t j = best_rest.find('/', i);
    if (j == std::string::npos) j = best_rest.size();
    std::string part = Upper(best_rest.substr(i, j - i));
    i = j + 1;
    if (part.empty()) continue;
    if (!IsVisibleName(part)) return;
    parts.push_back(part);
  }
  current_drive_ = best->letter;
  current_dir_ = std::move(parts);
}

const std::vector<std::string>& DosFs::current_dir(char drive) const {
  return drive == current_drive_ ? current_dir_ : root_;
}

const Drive* DosFs::FindDrive(char letter) const {
  for (const Drive& d : drives_)
    if (d.letter == letter) return &d;
  return nullptr;
}

DosName DosFs::FullName(std::string_view name) const {
  if (name.empty()) Raise(kBadChannel);
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32 || IsForbiddenNameByte(static_cast<unsigned char>(c)))
      Raise(kBadName);
  DosName out;
  char drive = DrivePrefix(name);
  out.drive = drive ? drive : current_drive_;
  std::string_view rest = drive ? name.substr(2) : name;
  if (rest.find(':') != std::string_view::npos) Raise(kBadName);
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) out.parts = current_dir(out.drive);
  for (std::string_view comp : Components(rest)) {
    if (comp == ".") continue;
    if (comp == "..") {
      if (out.parts.empty()) Raise(kBadName);
      out.parts.pop_back();
      continue;
    }
    out.parts.push_back(ShortenComponent(comp));
  }
  if (out.Text().size() > kMaxFullName) Raise(kBadName);
  return out;
}

std::string DosFs::ShownName(std::string_view name) const {
  try {
    return FullName(name).Text();
  } catch (const RunError&) {
  }
  char drive = DrivePrefix(name);
  std::string_view rest = drive ? name.substr(2) : name;
  if (!drive) drive = current_drive_;
  std::vector<std::string> parts;
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) parts = current_dir(drive);
  // "." and ".." as DOS names a file by its full name, the rest as it stands.
  for (std::string_view part : Components(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(Upper(part));
  }
  return DosName{drive, parts}.Text();
}

std::string DosFs::HostDir(const DosName& dir) const { return HostDir(dir, nullptr); }

namespace {

// What a directory found that cannot be looked at again shows: a directory,
// and nothing else known of it.
HostStat UnknownDir() {
  HostStat st;
  st.is_dir = true;
  return st;
}

}  // namespace

std::string DosFs::HostDir(const DosName& dir, HostStat* st) const {
  std::string key = dir.Text();
  auto known = host_dirs_.find(key);
  if (known != host_dirs_.end()) {
    if (st && disk_->Stat(known->second, st) < 0) *st = UnknownDir();
    return known->second;
  }
  std::string host;
  HostStat found_st;
  if (dir.parts.empty()) {
    const Drive* d = FindDrive(dir.drive);
    if (!d) Raise(kPathNotFound);
    host = d->host;
    if (st && disk_->Stat(host, &found_st) < 0) found_st = UnknownDir();
  } else {
    // The parent is remembered too: the directories of a file area share
    // their parents, which are looked up once.
    std::string parent = HostDir(dir.Parent()), hn;
    int found = FindEntry(parent, dir.parts.back(), &hn, &found_st);
    if (found < 0) Raise(ErrorFromErrno(-found, HostOp::Read));  // the disk failed to say
    if (!found || !found_st.is_dir) Raise(kPathNotFound);
    host = HostPath(parent, hn);
  }
  if (st) *st = found_st;
  // Remembered, but not without bound: a file area of 100,000 directories
  // must not cost 100,000 paths kept. The few parents of the blocks' own
  // directories are looked up again now and then, when the table is full.
  if (host_dirs_.size() >= kKeptDirs) host_dirs_.clear();
  host_dirs_.emplace(std::move(key), host);
  return host;
}

namespace {

// A failure of the disk while a name is looked for: not there (0) when it
// says so, otherwise minus errno.
int Failure(int err) { return err == -ENOENT || err == -ENOTDIR ? 0 : err; }

}  // namespace

int DosFs::FindEntry(const std::string& host_dir, const std::string& component,
                     std::string* host_name, HostStat* st) const {
  if (!IsVisibleName(component)) return 0;
  HostStat dir_st;
  bool dir_known = false;
  // A listing kept for a directory that has not changed answers at once when
  // one host name alone folds to the component and it is not the component
  // itself (LinFBB's lower-case names); the byte-exact name is one stat away.
  // It also knows at once that a name is not there: a page or capture about
  // to be made costs no failed stat.
  auto kept = listings_.find(host_dir);
  if (kept != listings_.end()) {
    FoldedNames::Found found = kept->second.host_names.Find(component);
    bool absent = !found.name;
    // A name the listing has is taken as it stands when it is still there:
    // a directory that changed since it was listed is one that changed a
    // moment after the look, as it might have anyway. That a name is not
    // there is only known while the directory has not changed.
    if (!absent && !found.several && *found.name != component) {
      if (int looked = Found(host_dir, *found.name, host_name, st); looked != 0) return looked;
    } else if (absent) {
      dir_known = disk_->Stat(host_dir, &dir_st) == 0;
      if (dir_known && kept->second.mtime_ns == dir_st.mtime_ns) return 0;
    }
  }
  // The byte-exact name wins over every other that folds to the component.
  if (int exact = disk_->Stat(HostPath(host_dir, component), st); exact == 0) {
    *host_name = component;
    return 1;
  } else if (Failure(exact)) {
    return exact;
  }
  if (!dir_known) {
    if (int looked = disk_->Stat(host_dir, &dir_st); looked < 0) return Failure(looked);
  }
  Listing& listing = listings_[host_dir];
  if (listing.mtime_ns != dir_st.mtime_ns) {
    std::vector<std::string> names;
    if (int listed = disk_->List(host_dir, &names); listed < 0) {
      listings_.erase(host_dir);
      return Failure(listed);
    }
    listing.host_names.Assign(std::move(names));
    listing.mtime_ns = dir_st.mtime_ns;
  }
  FoldedNames::Found found = listing.host_names.Find(component);
  if (!found.name) return 0;
  return Found(host_dir, *found.name, host_name, st);
}

int DosFs::Found(const std::string& host_dir, const std::string& name, std::string* host_name,
                 HostStat* st) const {
  // An entry that cannot be looked at is no entry to go by: an empty stat
  // would make a directory a file.
  if (int looked = disk_->Stat(HostPath(host_dir, name), st); looked < 0) return Failure(looked);
  *host_name = name;
  return 1;
}

void DosFs::NoteCreated(const std::string& host_dir, const std::string& name) const {
  auto listing = listings_.find(host_dir);
  if (listing == listings_.end()) return;
  // The listing stays good for the directory as it is after this create.
  HostStat dir_st;
  if (disk_->Stat(host_dir, &dir_st) < 0) {
    listings_.erase(listing);
    return;
  }
  listing->second.mtime_ns = dir_st.mtime_ns;
  listing->second.host_names.Add(name);
}

std::string DosFs::HostPathOrNone(std::string_view name) const {
  try {
    std::string dir, file;
    HostFile(FullName(name), &dir, &file);
    return HostPath(dir, file);
  } catch (const RunError&) {
    return {};
  }
}

void DosFs::HostFile(const DosName& name, std::string* host_dir, std::string* host_name) const {
  if (name.parts.empty()) {
    HostDir(name);  // an unmapped drive is a missing path
    Raise(kAccess);  // the root directory named as a file
  }
  *host_dir = HostDir(name.Parent());
  HostStat st;
  int found = FindEntry(*host_dir, name.parts.back(), host_name, &st);
  if (found < 0) Raise(ErrorFromErrno(-found, HostOp::Read));
  if (!found) *host_name = name.parts.back();
}

namespace {

// How a channel's mode opens its file: an open never waits, one that may
// write never follows a symbolic link, nor does a read asked to refuse
// them; output empties the file unless it is kept until it is closed (a
// page written once, where its bytes change).
int OpenFlags(OpenMode mode, bool keep_until_close, Links links) {
  const int flags = kOpenNoBlock | ((mode != OpenMode::Input || links == Links::Refuse) ? kOpenNoFollow : 0);
  switch (mode) {
    case OpenMode::Input:
      return flags | kOpenRead;
    case OpenMode::Output:
      return flags | kOpenWrite | kOpenCreate | (keep_until_close ? 0 : kOpenTruncate);
    case OpenMode::Append:
      return flags | kOpenReadWrite | kOpenCreate;
  }
  return flags;
}

HostOp OpenOp(OpenMode mode) {
  return mode == OpenMode::Output ? HostOp::OpenOutput : mode == OpenMode::Append ? HostOp::OpenAppend
                                                                                  : HostOp::OpenInput;
}

}  // namespace

int DosFs::Open(const DosName& name, OpenMode mode, bool keep_until_close, Links links,
                bool* created) const {
  if (name.parts.empty()) {
    HostDir(name);  // an unmapped drive is a missing path
    Raise(kAccess);  // the root directory opened as a file
  }
  std::string dir = HostDir(name.Parent());
  const std::string& last = name.parts.back();
  std::string hn;
  HostStat st;
  int looked = FindEntry(dir, last, &hn, &st);
  if (looked < 0) Raise(ErrorFromErrno(-looked, mode == OpenMode::Input ? HostOp::Read : HostOp::Write));
  const bool found = looked > 0;
  if (found && st.is_dir) Raise(kAccess);
  // A device, FIFO or socket is no file to read or write, and is never
  // opened: a FIFO's open would wait for a peer for ever.
  if (found && st.ino != 0 && !st.is_regular) Raise(kAccess);
  if (mode == OpenMode::Input && !found) Raise(kFileNotFound);
  return OpenEntry(dir, found ? hn : last, found, OpenFlags(mode, keep_until_close, links), OpenOp(mode), created);
}

int DosFs::OpenLookedUp(const std::string& dir, const std::string& name, bool found, bool* created) const {
  return OpenEntry(dir, name, found, kOpenNoBlock | kOpenNoFollow | kOpenWrite | kOpenCreate, HostOp::OpenOutput,
                   created);
}

int DosFs::OpenEntry(const std::string& dir, const std::string& name, bool found, int flags, HostOp op,
                     bool* created) const {
  // A file made now is made exclusively, so that it is known to hold nothing
  // yet; one that another writer made meanwhile is opened as it is.
  OpenFile file = disk_->OpenOwned(HostPath(dir, name), found ? flags : flags | kOpenExclusive);
  if (!found && file.fd() == -EEXIST) {
    found = true;
    file = disk_->OpenOwned(HostPath(dir, name), flags);
  }
  if (file.fd() == -ENXIO) Raise(kAccess);  // a FIFO planted meanwhile, with no reader
  if (!file) Raise(ErrorFromErrno(-file.fd(), op));
  if (created) *created = !found;
  if (found) {
    // The same for what was opened (planted meanwhile): /dev/zero never ends.
    HostStat opened;
    if (disk_->FileStat(file.fd(), &opened) < 0 || !opened.is_regular) Raise(kAccess);
  }
  if (!found) NoteCreated(dir, name);
  return file.Release();
}

namespace {

// The visible entries of a listing in DIR /ON order, by their places in it:
// base name, then extension, then host name, sorted by a key of 16 bytes
// per entry.
std::vector<std::uint32_t> VisibleOrder(const std::vector<HostEntry>& entries) {
  struct Key {
    DirOrderKey base_ext;
    std::uint32_t at;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  std::string up;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    up = Upper(entries[k].name);
    if (IsVisibleName(up)) keys.push_back(Key{DirKeyOf(up), static_cast<std::uint32_t>(k)});
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.base_ext != b.base_ext) return a.base_ext < b.base_ext;
    return entries[a.at].name < entries[b.at].name;
  });
  std::vector<std::uint32_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.at);
  return order;
}

}  // namespace

int DosFs::EachVisible(const std::string& host_dir,
                       const std::function<void(const std::string&, const HostEntry&)>& each,
                       std::size_t* count) const {
  std::vector<HostEntry> entries;
  if (int listing = disk_->ListStat(host_dir, &entries); listing < 0) return listing;
  // The entries put in that order where they lie, the others after them, so
  // that the entries alone are held while they are handed over.
  std::size_t visible;
  {
    std::vector<std::uint32_t> order = VisibleOrder(entries);
    visible = order.size();
    std::vector<char> placed(entries.size(), 0);
    for (std::uint32_t at : order) placed[at] = 1;
    order.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!placed[k]) order.push_back(static_cast<std::uint32_t>(k));
    std::fill(placed.begin(), placed.end(), 0);
    // Each cycle of the permutation followed once: the k-th place takes the
    // entry from order[k].
    for (std::size_t start = 0; start < entries.size(); ++start) {
      if (placed[start]) continue;
      HostEntry first = std::move(entries[start]);
      std::size_t k = start;
      for (;;) {
        placed[k] = 1;
        const std::size_t from = order[k];
        if (from == start) {
          entries[k] = std::move(first);
          break;
        }
        entries[k] = std::move(entries[from]);
        k = from;
      }
    }
  }
  if (count) *count = visible;
  std::string up;
  for (std::size_t k = 0; k < visible; ++k) {
    up = Upper(entries[k].name);
    each(up, entries[k]);
  }
  return 0;
}

std::vector<DosEntry> DosFs::ListVisible(const std::string& host_dir) const {
  std::vector<DosEntry> out;
  ListVisible(host_dir, &out);
  return out;
}

int DosFs::ListVisible(const std::string& host_dir, std::vector<DosEntry>* listed,
                       std::vector<HostEntry>* others) const {
  std::vector<HostEntry> entries;
  listed->clear();
  if (others) others->clear();
  if (int listing = disk_->ListStat(host_dir, &entries); listing < 0) return listing;
  const std::vector<std::uint32_t> order = VisibleOrder(entries);
  listed->reserve(order.size());
  std::vector<char> visible(entries.size(), 0);
  for (std::uint32_t at : order) {
    HostEntry& h = entries[at];
    visible[at] = 1;
    listed->push_back(DosEntry{Upper(h.name), std::move(h.name), h.stat});
  }
  if (others) {
    for (std::size_t k = 0; k < entries.size(); ++k)
      if (!visible[k]) others->push_back(std::move(entries[k]));
  }
  if (others)
    std::sort(others->begin(), others->end(), [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return 0;
}

}  // namespace dirweave
