#include "report/mail_lock.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <optional>

#include "platform/environment.h"
#include "platform/leftovers.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr std::size_t kMarkDigits = 20;
constexpr std::size_t kMarkSize = 4 * (kMarkDigits + 1);

void Hold(Services& sv, bool hold) {
  if (sv.hold_termination) sv.hold_termination(hold);
}

// The lock of that name in any letter case (FBB on DOS, or a writer on a
// case-insensitive disk, may have made it so); the first in byte order.
// What a killed run left under its own names goes on the way.
std::string FindLock(Services& sv, const std::string& dir, const std::string& name) {
  Disk& disk = sv.fs.disk();
  std::vector<std::string> names;
  if (disk.List(dir, &names) < 0) return {};
  std::string wanted = Upper(name), found;
  for (const std::string& n : names) {
    if (Upper(n) == wanted && (found.empty() || n < found)) found = n;
    int pid = PidOfOwnName(wanted, n);
    if (pid && (pid == sv.pid || !disk.ProcessRuns(pid))) disk.Remove(HostPath(dir, n));
  }
  return found;
}

// The text of an open lock.
LockOwner ReadOwner(Disk& disk, int fd) {
  char buf[256];
  long got = disk.Seek(fd, 0, From::Start) < 0 ? -1 : disk.Read(fd, buf, sizeof buf);
  return got > 0 ? ParseLock(std::string_view(buf, static_cast<std::size_t>(got))) : LockOwner{};
}

// What a lock says of its owner, read without following a link or waiting.
LockOwner Judge(Services& sv, const std::string& path) {
  Disk& disk = sv.fs.disk();
  int fd = disk.Open(path, kOpenRead | kOpenNoFollow | kOpenNoBlock);
  if (fd < 0) return {};
  HostStat st;
  LockOwner owner = disk.FileStat(fd, &st) == 0 && st.is_regular ? ReadOwner(disk, fd) : LockOwner{};
  disk.Close(fd);
  return owner;
}

// A dirweave lock whose process is gone: a killed run's. Our own pid on a
// lock we do not hold is a dead run's whose pid came back. FBB's own locks
// are empty and never gone in this sense.
bool Gone(Services& sv, const LockOwner& owner) {
  return owner.ours && (owner.pid == sv.pid || !sv.fs.disk().ProcessRuns(owner.pid));
}

void NowHeld(RunRecord& rec, const std::string& path) {
  rec.mail_lock_held = true;
  rec.mail_lock_path = path;
}

enum class Made { Held, Taken, Failed };

// Puts our lock in place with its text already in it: written under a name
// of our own, then renamed to the lock's name, which never replaces one
// there. A run killed at any point leaves either no lock or a lock that names
// it. Where the disk cannot rename so, the lock is created exclusively and
// then written. Its flock, held while it stands, tells a run that wants to
// take it over that its owner lives.
Made MakeLock(Services& sv, RunRecord& rec, const std::string& path) {
  Disk& disk = sv.fs.disk();
  const std::string text = LockText(sv.pid);
  std::string own = OwnName(path, sv.pid);
  disk.Remove(own);
  const int flags = kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow | kOpenNoBlock;
  int fd = disk.Open(own, flags);
  if (fd >= 0) {
    disk.LockExclusive(fd);  // a file just made: nobody else can hold it
    long put = disk.Write(fd, text.data(), text.size());
    int moved = put == static_cast<long>(text.size()) ? disk.Rename(own, path) : -EIO;
    if (moved == 0) {
      rec.mail_lock_fd = fd;
      return Made::Held;
    }
    disk.Close(fd);
    disk.Remove(own);
    if (moved == -EEXIST) return Made::Taken;
  }
  fd = disk.Open(path, flags);
  if (fd == -EEXIST) return Made::Taken;
  if (fd < 0) return Made::Failed;
  disk.LockExclusive(fd);
  disk.Write(fd, text.data(), text.size());  // an empty lock still holds, as FBB's do
  rec.mail_lock_fd = fd;
  return Made::Held;
}

// How an in-place takeover went: the lock is ours; another run is taking it
// over; look again; or it cannot be taken over in place (no flock on this
// disk, a lock this run may not write).
enum class InPlace { Held, Busy, Again, NoFlock };

// Takes a dead run's lock over where it stands, so that its name never
// stands free for FBB or another writer meanwhile: under the lock's flock
// (one taker at a time), once it is sure the name still names that file and
// its owner is still gone, the import file gets back what it held before
// the dead run's message, and the lock then names us.
InPlace TakeOverInPlace(Services& sv, RunRecord& rec, const MailTarget& target, const std::string& path,
                        const HostStat& judged) {
  Disk& disk = sv.fs.disk();
  int fd = disk.Open(path, kOpenReadWrite | kOpenNoFollow | kOpenNoBlock);
  // Gone meanwhile: look again. A lock this run may not write (another
  // user's, a read-only one) is taken over as a stale one is, moved aside.
  if (fd < 0) return fd == -ENOENT ? InPlace::Again : InPlace::NoFlock;
  HostStat st, now;
  bool same = disk.FileStat(fd, &st) == 0 && st.is_regular && st.dev == judged.dev && st.ino == judged.ino;
  int locked = same ? disk.LockExclusive(fd) : 0;
  if (!same || locked < 0) {
    disk.Close(fd);
    return !same ? InPlace::Again : locked == -EWOULDBLOCK ? InPlace::Busy : InPlace::NoFlock;
  }
  LockOwner owner = ReadOwner(disk, fd);
  if (disk.LinkStat(path, &now) < 0 || now.dev != st.dev || now.ino != st.ino || !Gone(sv, owner)) {
    disk.Close(fd);
    return InPlace::Again;
  }
  if (owner.marked) GiveBack(disk, target, owner.mark);
  const std::string text = LockText(sv.pid);
  if (disk.Seek(fd, 0, From::Start) >= 0 && disk.Write(fd, text.data(), text.size()) == static_cast<long>(text.size()))
    disk.Truncate(fd, static_cast<long>(text.size()));
  rec.mail_lock_fd = fd;
  return InPlace::Held;
}

enum class TakeOver { Removed, Again, Impossible };

// Takes a stale lock over without ever deleting a lock that someone made
// meanwhile under the same name: the lock is first moved aside, and deleted
// only if what was moved is the very file judged stale (same file, same
// time); anything else goes back where it was.
TakeOver RemoveStale(Services& sv, const std::string& dir, const std::string& held,
                     const HostStat& judged, int round) {
  Disk& disk = sv.fs.disk();
  std::string path = HostPath(dir, held);
  std::string aside = OwnName(path, sv.pid) + "-" + std::to_string(round);
  int moved = disk.Rename(path, aside);
  if (moved == -ENOENT) return TakeOver::Again;  // gone meanwhile
  if (moved < 0) return TakeOver::Impossible;
  HostStat now;
  bool same = disk.LinkStat(aside, &now) == 0 && now.dev == judged.dev &&
              now.ino == judged.ino && now.mtime_ns == judged.mtime_ns;
  if (same && disk.Remove(aside) == 0) return TakeOver::Removed;
  disk.Rename(aside, path);
  return same ? TakeOver::Impossible : TakeOver::Again;  // a lock that cannot be deleted
}

bool Digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string FbbLockName(const std::string& import_name) {
  std::size_t dot = import_name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? import_name : import_name.substr(0, dot);
  return base + ".lck";
}

std::string LockText(int pid) { return "dirweave " + std::to_string(pid) + "\n"; }

std::string MarkText(const MailMark& m) {
  char buf[kMarkSize + 1];
  std::snprintf(buf, sizeof buf, "%020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 "\n",
                static_cast<std::uint64_t>(m.dev), static_cast<std::uint64_t>(m.ino),
                static_cast<std::uint64_t>(m.pos), static_cast<std::uint64_t>(m.end));
  return buf;
}

LockOwner ParseLock(std::string_view text) {
  LockOwner o;
  const std::string_view lead = "dirweave ";
  std::size_t eol = text.find('\n');
  if (text.substr(0, lead.size()) != lead || eol == std::string_view::npos) return o;
  std::string_view pid = text.substr(lead.size(), eol - lead.size());
  if (!Digits(pid) || pid.size() > 9) return o;
  o.ours = true;
  o.pid = std::stoi(std::string(pid));
  // The mark, when the lock has one whole: four numbers of 20 digits.
  std::string_view rest = text.substr(eol + 1);
  if (rest.size() < kMarkSize || rest[kMarkSize - 1] != '\n') return o;
  std::uint64_t n[4];
  for (std::size_t k = 0; k < 4; ++k) {
    std::string_view field = rest.substr(k * (kMarkDigits + 1), kMarkDigits);
    char after = rest[k * (kMarkDigits + 1) + kMarkDigits];
    if (!Digits(field) || field.size() != kMarkDigits || after != (k == 3 ? '\n' : ' ')) return o;
    n[k] = std::stoull(std::string(field));
  }
  if (n[2] > n[3] || n[3] > static_cast<std::uint64_t>(LONG_MAX)) return o;
  o.marked = true;
  o.mark = MailMark{n[0], n[1], static_cast<long>(n[2]), static_cast<long>(n[3])};
  return o;
}

std::string RefusedImport(const DosFs& fs, const std::vector<std::string>& environment) {
  const std::string import = EnvValue(environment, "DIRWEAVE_IMPORT");
  if (import.empty()) return {};
  std::size_t slash = import.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : import.substr(0, slash);
  const std::string name = slash == std::string::npos ? import : import.substr(slash + 1);
  if (name.empty()) return {};  // a directory: the report says so (75)
  const std::string lock = FbbLockName(name);
  if (Upper(lock) == Upper(name)) return "is a lock's name (.lck): its message would go into its own lock";
  // The longest name a run gives the lock on the way: ".dirweave-" + pid +
  // "-" + the round of a takeover.
  const std::size_t longest = lock.size() + std::string(".dirweave-4294967295-999").size();
  if (longest > NAME_MAX || dir.size() + 1 + longest >= PATH_MAX)
    return "is too long: its lock " + lock + " and the names it takes on the way do not fit the host's names";
  if (Upper(lock) == "DIRWEAVE.LCK") {
    std::string fbb_host;
    try {
      fbb_host = fs.HostDir(fs.FullName(EnvValue(environment, "FBB").empty() ? "\\" : EnvValue(environment, "FBB")));
    } catch (const RunError&) {
      return {};  // no FBB directory: no run lock either
    }
    std::string a = fs.disk().RealPath(dir), b = fs.disk().RealPath(fbb_host);
    if (!a.empty() && a == b) return "has the run lock DIRWEAVE.LCK of the FBB directory as its lock";
  }
  return {};
}

void TakeMailLock(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target) {
  if (rec.mail_lock_held) return;
  Disk& disk = sv.fs.disk();
  const std::string name = FbbLockName(target.name);
  // A dead run's torn message, when its lock could only be removed (a disk
  // without flock): given back once our lock stands.
  std::optional<MailMark> give_back;
  // Every round waits a second, takes a stale lock over or tries to create
  // ours, so the rounds are bounded: a lock that can be neither waited out
  // nor taken over is passed over like one that cannot be made.
  int waited = 0;
  for (int round = 0; round < kLockWaitSeconds + 60; ++round) {
    std::string held = FindLock(sv, target.dir, name);
    if (!held.empty()) {
      std::string path = HostPath(target.dir, held);
      HostStat st;
      if (disk.LinkStat(path, &st) < 0) continue;  // gone meanwhile
      // A FIFO, device or socket there is no lock: opening it could wait
      // for ever. (A directory is a lock that cannot be removed: waited
      // for, then passed over.)
      if (!st.is_regular && !st.is_link && !st.is_dir) Raise(kAccess, ShownBeside(s, sv, held));
      LockOwner owner = Judge(sv, path);
      bool gone = Gone(sv, owner);
      if (gone) {
        Hold(sv, true);
        InPlace took = TakeOverInPlace(sv, rec, target, path, st);
        if (took == InPlace::Held) {
          NowHeld(rec, path);
          return;
        }
        Hold(sv, false);
        if (took == InPlace::Busy) {  // another run is taking it over
          sv.sleep(1);
          ++waited;
        }
        if (took != InPlace::NoFlock) continue;
        if (owner.marked) give_back = owner.mark;
      }
      long age = static_cast<long>(sv.clock().epoch_seconds - st.mtime);
      bool stale = gone || age > kStaleLockSeconds || waited >= kLockWaitSeconds;
      if (!stale) {
        sv.sleep(1);
        ++waited;
        continue;
      }
      if (RemoveStale(sv, target.dir, held, st, round) == TakeOver::Impossible) return;
      continue;  // look again: another lock may stand in another letter case
    }
    std::string path = HostPath(target.dir, name);
    Hold(sv, true);
    Made made = MakeLock(sv, rec, path);
    if (made == Made::Held) {
      NowHeld(rec, path);
      if (give_back) GiveBack(disk, target, *give_back);
      return;
    }
    Hold(sv, false);
    if (made == Made::Failed) return;
  }
}

void MarkMailLock(Services& sv, RunRecord& rec, const MailMark& mark) {
  if (!rec.mail_lock_held || rec.mail_lock_fd < 0) return;
  Disk& disk = sv.fs.disk();
  const std::string text = MarkText(mark);
  if (disk.Seek(rec.mail_lock_fd, static_cast<long>(LockText(sv.pid).size()), From::Start) >= 0)
    disk.Write(rec.mail_lock_fd, text.data(), text.size());
}

void ReleaseMailLock(Services& sv, RunRecord& rec) {
  if (!rec.mail_lock_held) return;
  Disk& disk = sv.fs.disk();
  disk.Remove(rec.mail_lock_path);
  if (rec.mail_lock_fd >= 0) disk.Close(rec.mail_lock_fd);
  rec.mail_lock_fd = -1;
  rec.mail_lock_held = false;
  Hold(sv, false);
}

}  // namespace dirweave
