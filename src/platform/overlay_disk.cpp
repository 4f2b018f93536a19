#include "platform/overlay_disk.h"

#include "platform/dosfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace dirweave {
namespace {

// The device of the files made in memory: no real file system has it.
constexpr std::uint64_t kMemoryDevice = ~std::uint64_t{0} - 0x0F;

constexpr int kChanges = kOpenWrite | kOpenTruncate;
// What an open asks of the disk below when the overlay only reads there.
constexpr int ReadFlags(int flags) { return flags & ~(kChanges | kOpenCreate | kOpenExclusive); }

void SetTime(HostStat* st, std::int64_t ns) { st->mtime_ns = ns; }

}  // namespace

/// A file as the overlay has it: one begun in memory, or a real entry that
/// changed (a plain file written, cut, renamed; anything else only moved by a
/// rename, standing for the real entry it was).
struct OverlayDisk::Node {
  HostStat st;
  bool plain = true;         // a plain file whose bytes are here and below
  std::string real_path;     // the real entry it began as, if any
  std::uint64_t real_len = 0;  // of a plain file: its real bytes [0, real_len) still stand
  std::map<std::uint64_t, std::string> kept;   // written bytes, by where they begin
  std::map<std::uint64_t, std::uint64_t> lost;  // written bytes not kept: begin -> end
  bool whole = true;
  int links = 1;
};

struct OverlayDisk::Opened {
  std::shared_ptr<Node> node;
  std::uint64_t offset = 0;
  bool read = false, write = false;
};

OverlayDisk::OverlayDisk(Disk& below, std::function<std::int64_t()> now_ns,
                         std::function<bool(const std::string&)> keep_whole)
    : below_(below), now_ns_(std::move(now_ns)), keep_whole_(std::move(keep_whole)) {}

OverlayDisk::~OverlayDisk() = default;

std::int64_t OverlayDisk::Now() {
  std::int64_t t = now_ns_ ? now_ns_() : 0;
  if (t <= last_time_) t = last_time_ + 1;  // every change a time of its own
  last_time_ = t;
  return t;
}

// Where a path's last component lies: which real directory, by its device
// and inode (so that a directory reached through a link is the same one),
// and the name in it. 1 for a path the overlay does not hold ("x/..", "x/."),
// minus errno when the directory cannot be found.
int OverlayDisk::Locate(const std::string& path, Where* w) {
  SplitHostPath(path, &w->parent, &w->name);
  if (w->name.empty() || w->name == "." || w->name == "..") return 1;
  auto known = dirs_.find(w->parent);
  if (known != dirs_.end()) {
    w->dir = known->second;
    return 0;
  }
  HostStat st;
  if (int looked = below_.Stat(w->parent, &st); looked < 0) return looked;
  if (!st.is_dir) return -ENOTDIR;
  w->dir = {st.dev, st.ino};
  dirs_.emplace(w->parent, w->dir);
  return 0;
}

std::shared_ptr<OverlayDisk::Node>* OverlayDisk::Slot(const Where& w, bool* deleted) {
  *deleted = false;
  auto dir = entries_.find(w.dir);
  if (dir == entries_.end()) return nullptr;
  auto at = dir->second.find(w.name);
  if (at == dir->second.end()) return nullptr;
  if (!at->second) {
    *deleted = true;
    return nullptr;
  }
  return &at->second;
}

void OverlayDisk::Changed(const Id& dir) { dir_times_[dir] = Now(); }

void OverlayDisk::Touch(Node& node) { SetTime(&node.st, Now()); }

// A directory whose entries changed shows the time of its last change.
void OverlayDisk::Show(HostStat* st) {
  if (st->is_dir) {
    auto changed = dir_times_.find({st->dev, st->ino});
    if (changed != dir_times_.end()) SetTime(st, changed->second);
  } else if (st->is_regular) {
    auto copy = copies_.find({st->dev, st->ino});
    if (copy != copies_.end()) *st = copy->second->st;
    if (!readable_.empty() && readable_.count({st->dev, st->ino})) st->mode |= 0444;
  }
}

int OverlayDisk::StatNode(const Node& node, bool follow, HostStat* st) {
  if (node.plain || !follow) {
    *st = node.st;
    return 0;
  }
  // An entry only moved stands for the real one it was: a link is followed there.
  int looked = below_.Stat(node.real_path, st);
  if (looked == 0) Show(st);
  return looked;
}

std::shared_ptr<OverlayDisk::Node> OverlayDisk::NewFile(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->st.is_regular = true;
  node->st.dev = kMemoryDevice;
  node->st.ino = ++next_ino_;
  node->st.mode = 0644;
  node->whole = !keep_whole_ || keep_whole_(path);
  Touch(*node);
  return node;
}

std::shared_ptr<OverlayDisk::Node> OverlayDisk::CopyOf(const std::string& path, const HostStat& st) {
  auto node = std::make_shared<Node>();
  node->st = st;
  node->st.is_link = false;
  node->plain = st.is_regular;
  node->real_path = path;
  node->real_len = st.is_regular ? st.size : 0;
  node->whole = !keep_whole_ || keep_whole_(path);
  if (st.is_regular) copies_[{st.dev, st.ino}] = node;
  // A small file read back whole (the register, the log, MAIL.IN) is taken
  // as it is now: another writer (a run beside the check) may change or
  // delete the real one meanwhile.
  if (st.is_regular && node->whole && st.size > 0 && st.size <= kSnapshot) {
    std::string bytes(st.size, '\0');
    dirweave::OpenFile real = below_.OpenOwned(path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
    long got = real ? below_.ReadAt(real.fd(), bytes.data(), bytes.size(), 0) : -1;
    real.Close();
    if (got == static_cast<long>(bytes.size())) {
      node->kept.emplace(0, std::move(bytes));
      node->real_len = 0;
    }
  }
  return node;
}

int OverlayDisk::OpenVirtual(std::shared_ptr<Node> node, int flags) {
  Opened file;
  file.node = std::move(node);
  file.read = flags & kOpenRead;
  file.write = flags & kOpenWrite;
  int fd = next_fd_++;
  open_.emplace(fd, std::move(file));
  return fd;
}

int OverlayDisk::Open(const std::string& path, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  return OpenLocked(path, flags, 0);
}

// An open on a name: of a directory the overlay cannot hold (read-only
// below it), of an entry it holds, of one only the disk below has, or of a
// new file.
int OverlayDisk::OpenLocked(const std::string& path, int flags, int depth) {
  const bool changes = flags & kChanges, creates = flags & kOpenCreate;
  Where w;
  int located = Locate(path, &w);
  if (located < 0) return located;
  if (located > 0) return changes || creates ? -EROFS : below_.Open(path, ReadFlags(flags));
  bool deleted;
  if (std::shared_ptr<Node>* slot = Slot(w, &deleted)) return OpenHeld(*slot, flags);
  if (!deleted) {
    HostStat st;
    int looked = below_.LinkStat(path, &st);
    if (looked == 0) return OpenBelow(path, w, st, flags, depth);
    if (looked != -ENOENT) return looked;
  }
  if (!creates) return -ENOENT;
  if (w.dir.first != kMemoryDevice && !below_.Writable(w.parent)) return -EACCES;
  std::shared_ptr<Node> node = NewFile(path);
  entries_[w.dir][w.name] = node;
  Changed(w.dir);
  return OpenVirtual(node, flags);
}

// An entry the overlay holds: made or changed here, or only moved (which
// stands for the real one it was, and is read there).
int OverlayDisk::OpenHeld(const std::shared_ptr<Node>& slot, int flags) {
  const bool changes = flags & kChanges;
  Node& node = *slot;
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return -EEXIST;
  if (node.plain && node.st.is_dir) return -EISDIR;  // a directory made here
  if (!node.plain) {
    if (node.st.is_link && (flags & kOpenNoFollow)) return -ELOOP;
    if (changes && node.st.is_dir) return -EISDIR;
    if (changes && (node.st.is_fifo || node.st.is_socket)) return -ENXIO;
    if (!changes) return below_.Open(node.real_path, ReadFlags(flags));
  }
  if (flags & kOpenTruncate) {
    Cut(node, 0);
    Touch(node);
  }
  return OpenVirtual(slot, flags);
}

// An entry only the disk below has, as its lstat found it: read there, or
// copied into the overlay to be changed (the copy a real file already has
// when it is changed under another name).
int OverlayDisk::OpenBelow(const std::string& path, const Where& w, const HostStat& st, int flags, int depth) {
  const bool changes = flags & kChanges;
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return -EEXIST;
  if (st.is_link) return OpenLinkBelow(path, flags, depth);
  if (!changes) {
    auto copy = st.is_regular ? copies_.find({st.dev, st.ino}) : copies_.end();
    if (copy != copies_.end()) return OpenVirtual(copy->second, flags);
    return below_.Open(path, ReadFlags(flags));
  }
  if (st.is_dir) return -EISDIR;
  if (st.is_fifo || st.is_socket) return -ENXIO;  // no reader waits on it
  // What the open would be refused for: writing, or reading alongside.
  if ((flags & kOpenWrite) && !below_.Writable(path)) return -EACCES;
  if (flags & kOpenRead) {
    dirweave::OpenFile probe = below_.OpenOwned(path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
    if (!probe) return probe.fd();
  }
  std::shared_ptr<Node> node;
  if (st.is_regular) {
    auto copy = copies_.find({st.dev, st.ino});
    node = copy != copies_.end() ? copy->second : CopyOf(path, st);
  } else {
    node = CopyOf(path, st);  // a device: stat shows what it is, writes go nowhere
  }
  entries_[w.dir][w.name] = node;
  if (flags & kOpenTruncate) {
    Cut(*node, 0);
    Touch(*node);
  }
  return OpenVirtual(node, flags);
}

// A symbolic link on the disk below: read through it (the overlay's copy
// of what it names, when there is one), or followed to what it names to be
// changed there; a dangling link, or a loop, has no file to write.
int OverlayDisk::OpenLinkBelow(const std::string& path, int flags, int depth) {
  if (flags & kOpenNoFollow) return -ELOOP;
  if (!(flags & kChanges)) {
    int fd = below_.Open(path, ReadFlags(flags));
    HostStat opened;
    if (fd >= 0 && below_.FileStat(fd, &opened) == 0 && opened.is_regular) {
      auto copy = copies_.find({opened.dev, opened.ino});
      if (copy != copies_.end()) {
        below_.Close(fd);
        return OpenVirtual(copy->second, flags);
      }
    }
    return fd;
  }
  std::string target = below_.RealPath(path);
  if (target.empty() || depth > 8) return -ENOENT;
  return OpenLocked(target, flags, depth + 1);
}

long OverlayDisk::ReadNode(Node& node, std::uint64_t at, char* buf, std::size_t n) {
  if (!node.plain) return -EINVAL;
  const std::uint64_t end = std::min<std::uint64_t>(node.st.size, at + n);
  std::uint64_t pos = at;
  while (pos < end) {
    // Bytes written and kept.
    auto k = node.kept.upper_bound(pos);
    if (k != node.kept.begin()) {
      auto prev = std::prev(k);
      if (pos < prev->first + prev->second.size()) {
        std::uint64_t take = std::min<std::uint64_t>(end, prev->first + prev->second.size()) - pos;
        std::memcpy(buf + (pos - at), prev->second.data() + (pos - prev->first), take);
        pos += take;
        continue;
      }
    }
    auto l = node.lost.upper_bound(pos);
    if (l != node.lost.begin() && pos < std::prev(l)->second) return -EIO;  // written and not kept
    // Up to the next written bytes: the real file's, or zeros past it.
    std::uint64_t next = end;
    if (k != node.kept.end()) next = std::min(next, k->first);
    if (l != node.lost.end()) next = std::min(next, l->first);
    if (pos < node.real_len) {
      next = std::min(next, node.real_len);
      dirweave::OpenFile real = below_.OpenOwned(node.real_path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
      if (!real) return real.fd();
      long got = below_.ReadAt(real.fd(), buf + (pos - at), next - pos, pos);
      real.Close();
      if (got < 0) return got;
      if (static_cast<std::uint64_t>(got) < next - pos) {
        // The real file is shorter than it was: the rest reads as nothing.
        std::memset(buf + (pos - at) + got, 0, next - pos - static_cast<std::uint64_t>(got));
      }
    } else {
      std::memset(buf + (pos - at), 0, next - pos);
    }
    pos = next;
  }
  return static_cast<long>(pos > at ? pos - at : 0);
}

namespace {

// Takes [from, to) out of the written bytes, keeping what lies either side.
void EraseKept(std::map<std::uint64_t, std::string>& kept, std::uint64_t from, std::uint64_t to) {
  auto it = kept.upper_bound(from);
  if (it != kept.begin()) --it;
  while (it != kept.end() && it->first < to) {
    const std::uint64_t begin = it->first, end = begin + it->second.size();
    if (end <= from) {
      ++it;
      continue;
    }
    std::string bytes = std::move(it->second);
    it = kept.erase(it);
    if (begin < from) kept.emplace(begin, bytes.substr(0, from - begin));
    if (end > to) it = kept.emplace(to, bytes.substr(to - begin)).first, ++it;
  }
}

void EraseLost(std::map<std::uint64_t, std::uint64_t>& lost, std::uint64_t from, std::uint64_t to) {
  auto it = lost.upper_bound(from);
  if (it != lost.begin()) --it;
  while (it != lost.end() && it->first < to) {
    const std::uint64_t begin = it->first, end = it->second;
    if (end <= from) {
      ++it;
      continue;
    }
    it = lost.erase(it);
    if (begin < from) lost.emplace(begin, from);
    if (end > to) it = lost.emplace(to, end).first, ++it;
  }
}

}  // namespace

void OverlayDisk::WriteNode(Node& node, std::uint64_t at, const char* buf, std::size_t n) {
  if (!node.plain || n == 0) return;
  const std::uint64_t end = at + n;
  EraseKept(node.kept, at, end);
  EraseLost(node.lost, at, end);
  // Written straight after what came before it (a channel's next buffer,
  // the register's next line): one piece.
  auto before = node.kept.lower_bound(at);
  if (before != node.kept.begin() && std::prev(before)->first + std::prev(before)->second.size() == at)
    std::prev(before)->second.append(buf, n);
  else
    node.kept.emplace(at, std::string(buf, n));
  node.st.size = std::max<std::uint64_t>(node.st.size, end);
  if (!node.whole && end > kTail) {
    // Only the end is ever read back: what lies before the last kTail
    // bytes written goes.
    const std::uint64_t keep_from = end - kTail;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gone;
    for (const auto& [begin, bytes] : node.kept) {
      if (begin >= keep_from) break;
      gone.emplace_back(begin, std::min<std::uint64_t>(begin + bytes.size(), keep_from));
    }
    EraseKept(node.kept, 0, keep_from);
    for (const auto& [begin, stop] : gone) {
      EraseLost(node.lost, begin, stop);
      node.lost.emplace(begin, stop);
    }
  }
  Touch(node);
}

void OverlayDisk::Cut(Node& node, std::uint64_t length) {
  EraseKept(node.kept, length, ~std::uint64_t{0});
  EraseLost(node.lost, length, ~std::uint64_t{0});
  node.real_len = std::min(node.real_len, length);
  node.st.size = length;
}

long OverlayDisk::Read(int fd, char* buf, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at == open_.end()) return below_.Read(fd, buf, n);
  Opened& f = at->second;
  if (!f.read) return -EBADF;
  long got = ReadNode(*f.node, f.offset, buf, n);
  if (got > 0) f.offset += static_cast<std::uint64_t>(got);
  return got;
}

long OverlayDisk::ReadAt(int fd, char* buf, std::size_t n, std::uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at == open_.end()) return below_.ReadAt(fd, buf, n, offset);
  if (!at->second.read) return -EBADF;
  return ReadNode(*at->second.node, offset, buf, n);
}

long OverlayDisk::Write(int fd, const char* buf, std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at == open_.end()) return -EBADF;  // a real file is only ever open for reading
  Opened& f = at->second;
  if (!f.write) return -EBADF;
  WriteNode(*f.node, f.offset, buf, n);
  f.offset += n;
  return static_cast<long>(n);
}

long OverlayDisk::Seek(int fd, long offset, From from) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at == open_.end()) return below_.Seek(fd, offset, from);
  Opened& f = at->second;
  long base = from == From::End ? static_cast<long>(f.node->st.size) : 0;
  if (base + offset < 0) return -EINVAL;
  f.offset = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

int OverlayDisk::Close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_.erase(fd)) return 0;
  return below_.Close(fd);
}

int OverlayDisk::Truncate(int fd, long length) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at == open_.end()) return -EINVAL;  // open for reading only
  Opened& f = at->second;
  if (!f.write || length < 0) return -EINVAL;
  if (!f.node->plain) return -EINVAL;
  Cut(*f.node, static_cast<std::uint64_t>(length));
  Touch(*f.node);
  return 0;
}

int OverlayDisk::StatPath(const std::string& path, bool follow, HostStat* st) {
  std::lock_guard<std::mutex> lock(mutex_);
  Where w;
  int located = Locate(path, &w);
  if (located < 0) return located;
  if (located == 0) {
    bool deleted;
    if (auto* slot = Slot(w, &deleted)) return StatNode(**slot, follow, st);
    if (deleted) return -ENOENT;
  }
  int looked = follow ? below_.Stat(path, st) : below_.LinkStat(path, st);
  if (looked == 0 && !st->is_link) Show(st);
  return looked;
}

int OverlayDisk::Stat(const std::string& path, HostStat* st) { return StatPath(path, true, st); }

int OverlayDisk::LinkStat(const std::string& path, HostStat* st) { return StatPath(path, false, st); }

int OverlayDisk::FileStat(int fd, HostStat* st) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at != open_.end()) {
    *st = at->second.node->st;
    return 0;
  }
  int looked = below_.FileStat(fd, st);
  if (looked == 0) Show(st);
  return looked;
}

int OverlayDisk::LinkCount(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = open_.find(fd);
  if (at != open_.end()) return at->second.node->links;
  return below_.LinkCount(fd);
}

int OverlayDisk::Move(const std::string& from, const std::string& to, bool replace) {
  std::lock_guard<std::mutex> lock(mutex_);
  Where a, b;
  int located = Locate(from, &a);
  if (located == 0) located = Locate(to, &b);
  if (located < 0) return located;
  if (located > 0) return -EROFS;
  // What is moved.
  bool deleted;
  std::shared_ptr<Node> moved;
  if (auto* slot = Slot(a, &deleted)) {
    moved = *slot;
  } else if (deleted) {
    return -ENOENT;
  } else {
    HostStat st;
    if (int looked = below_.LinkStat(from, &st); looked < 0) return looked;
    auto copy = st.is_regular ? copies_.find({st.dev, st.ino}) : copies_.end();
    moved = copy != copies_.end() ? copy->second : CopyOf(from, st);
  }
  // What stands where it goes.
  HostStat there;
  bool stands = false, there_dir = false;
  std::shared_ptr<Node> replaced;
  if (auto* slot = Slot(b, &deleted)) {
    stands = true;
    replaced = *slot;
    there_dir = !replaced->plain && replaced->st.is_dir;
  } else if (!deleted) {
    int looked = below_.LinkStat(to, &there);
    if (looked == 0) {
      stands = true;
      there_dir = there.is_dir;
    } else if (looked != -ENOENT) {
      return looked;
    }
  }
  if (stands && !replace) return -EEXIST;
  if (stands && there_dir && !(!moved->plain && moved->st.is_dir)) return -EISDIR;
  if (!below_.Writable(a.parent) || !below_.Writable(b.parent)) return -EACCES;
  if (replaced == moved) return 0;  // two names of one file: nothing moves
  if (replaced) --replaced->links;
  entries_[a.dir][a.name] = nullptr;
  entries_[b.dir][b.name] = moved;
  Changed(a.dir);
  Changed(b.dir);
  return 0;
}

int OverlayDisk::Rename(const std::string& from, const std::string& to) { return Move(from, to, false); }

int OverlayDisk::Replace(const std::string& from, const std::string& to) { return Move(from, to, true); }

int OverlayDisk::LockExclusive(int) { return 0; }

int OverlayDisk::FlockHeld(const std::string& path) { return below_.FlockHeld(path); }

bool OverlayDisk::ProcessRuns(int pid) { return below_.ProcessRuns(pid); }

bool OverlayDisk::Writable(const std::string& dir) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto made = dirs_.find(dir);
    if (made != dirs_.end() && made->second.first == kMemoryDevice) return true;
  }
  return below_.Writable(dir);
}

// The entries of a directory made here, or null for one of the disk below.
const OverlayDisk::Entries* OverlayDisk::MadeDir(const std::string& dir) {
  auto made = dirs_.find(dir);
  if (made == dirs_.end() || made->second.first != kMemoryDevice) return nullptr;
  static const Entries kEmpty;
  auto entries = entries_.find(made->second);
  return entries == entries_.end() ? &kEmpty : &entries->second;
}

std::string OverlayDisk::RealPath(const std::string& path) {
  std::string real = below_.RealPath(path);
  if (!real.empty()) return real;
  std::lock_guard<std::mutex> lock(mutex_);
  Where w;
  bool deleted;
  if (Locate(path, &w) != 0 || !Slot(w, &deleted)) return {};
  std::string dir = below_.RealPath(w.parent);
  return dir.empty() ? dir : HostPath(dir, w.name);
}

int OverlayDisk::List(const std::string& dir, std::vector<std::string>* names) {
  // The names alone, as the disk below gives them: no entry is stated.
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Entries* made = MadeDir(dir)) {
    names->clear();
    for (const auto& [name, node] : *made)
      if (node) names->push_back(name);
    return 0;
  }
  HostStat self;
  if (int looked = below_.Stat(dir, &self); looked < 0) return looked;
  if (!self.is_dir) return -ENOTDIR;
  if (int listed = below_.List(dir, names); listed < 0) return listed;
  auto changed = entries_.find({self.dev, self.ino});
  if (changed == entries_.end()) return 0;
  std::set<std::string> real;
  std::vector<std::string> out;
  out.reserve(names->size());
  for (std::string& n : *names) {
    auto at = changed->second.find(n);
    if (at != changed->second.end() && !at->second) continue;  // deleted
    real.insert(n);
    out.push_back(std::move(n));
  }
  for (const auto& [name, node] : changed->second)
    if (node && !real.count(name)) out.push_back(name);
  *names = std::move(out);
  return 0;
}

int OverlayDisk::ListStat(const std::string& dir, std::vector<HostEntry>* entries) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Entries* made = MadeDir(dir)) {
    entries->clear();
    for (const auto& [name, node] : *made) {
      HostEntry e{name, {}};
      if (node && StatNode(*node, true, &e.stat) == 0) entries->push_back(std::move(e));
    }
    return 0;
  }
  HostStat self;
  if (int looked = below_.Stat(dir, &self); looked < 0) return looked;
  if (!self.is_dir) return -ENOTDIR;
  if (int listed = below_.ListStat(dir, entries); listed < 0) return listed;
  auto changed = entries_.find({self.dev, self.ino});
  std::set<std::string> seen;
  std::vector<HostEntry> out;
  out.reserve(entries->size());
  for (HostEntry& e : *entries) {
    if (changed != entries_.end()) {
      auto at = changed->second.find(e.name);
      if (at != changed->second.end()) {
        if (!at->second) continue;  // deleted
        if (StatNode(*at->second, true, &e.stat) < 0) continue;
        seen.insert(e.name);
        out.push_back(std::move(e));
        continue;
      }
    }
    Show(&e.stat);
    out.push_back(std::move(e));
  }
  if (changed != entries_.end()) {
    for (const auto& [name, node] : changed->second) {
      if (!node || seen.count(name)) continue;
      HostEntry e{name, {}};
      if (StatNode(*node, true, &e.stat) < 0) continue;  // a moved link that leads nowhere
      out.push_back(std::move(e));
    }
  }
  *entries = std::move(out);
  return 0;
}

int OverlayDisk::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Where w;
  int located = Locate(path, &w);
  if (located < 0) return located;
  if (located > 0) return -EROFS;
  bool deleted;
  if (auto* slot = Slot(w, &deleted)) {
    Node& node = **slot;
    if (!node.plain && node.st.is_dir) return -EISDIR;
    if (!below_.Writable(w.parent)) return -EACCES;
    --node.links;
  } else if (deleted) {
    return -ENOENT;
  } else {
    HostStat st;
    if (int looked = below_.LinkStat(path, &st); looked < 0) return looked;
    if (st.is_dir) return -EISDIR;
    if (!below_.Writable(w.parent)) return -EACCES;
    if (auto copy = copies_.find({st.dev, st.ino}); st.is_regular && copy != copies_.end()) --copy->second->links;
  }
  entries_[w.dir][w.name] = nullptr;
  Changed(w.dir);
  return 0;
}

int OverlayDisk::MakeDir(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Where w;
  int located = Locate(path, &w);
  if (located < 0) return located;
  if (located > 0) return -EEXIST;
  bool deleted;
  if (Slot(w, &deleted)) return -EEXIST;
  HostStat st;
  if (!deleted && below_.LinkStat(path, &st) == 0) return -EEXIST;
  if (w.dir.first != kMemoryDevice && !below_.Writable(w.parent)) return -EACCES;
  auto node = std::make_shared<Node>();
  node->st.is_dir = true;
  node->st.dev = kMemoryDevice;
  node->st.ino = ++next_ino_;
  node->st.mode = 0755;
  Touch(*node);
  entries_[w.dir][w.name] = node;
  dirs_[path] = {kMemoryDevice, node->st.ino};
  Changed(w.dir);
  return 0;
}

int OverlayDisk::Sync(int) { return 0; }

int OverlayDisk::AddReadBits(const std::string& path, bool only_tell) {
  HostStat st;
  if (int looked = LinkStat(path, &st); looked < 0) return looked;
  if (st.is_link) return -ELOOP;
  if (!st.is_regular) return -EINVAL;
  if ((st.mode & 0444) == 0444) return 0;
  if (st.dev == kMemoryDevice) return 0;  // a file made here, 0644 as a real one would be
  int told = below_.AddReadBits(path, true);
  if (told == 1 && !only_tell) {
    std::lock_guard<std::mutex> lock(mutex_);
    readable_.insert({st.dev, st.ino});
  }
  return told;
}

int OverlayDisk::SyncDir(const std::string&) { return 0; }

std::uint64_t OverlayDisk::KeptBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<const Node*> counted;
  std::uint64_t bytes = 0;
  auto count = [&](const std::shared_ptr<Node>& node) {
    if (!node || !counted.insert(node.get()).second) return;
    for (const auto& [begin, kept] : node->kept) bytes += kept.size();
  };
  for (const auto& [dir, names] : entries_)
    for (const auto& [name, node] : names) count(node);
  for (const auto& [fd, file] : open_) count(file.node);
  return bytes;
}

}  // namespace dirweave
