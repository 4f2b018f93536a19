#include "report/mail_lock.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/environment.h"
#include "platform/leftovers.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr std::size_t kMarkDigits = 20;
constexpr std::size_t kMarkNumbers = 5;
constexpr std::size_t kMarkSize = kMarkNumbers * (kMarkDigits + 1);

void Hold(Services& sv, bool hold) {
  if (sv.hold_termination) sv.hold_termination(hold);
}

// The locks of that name in any letter case (FBB on DOS, a writer on a
// case-insensitive disk, or a run of ours under another import name may
// have made them), in byte order. What a killed run left under its own
// names goes on the way.
std::vector<std::string> FindLocks(Services& sv, const std::string& dir, const std::string& name) {
  Disk& disk = sv.fs.disk();
  std::vector<std::string> names, found;
  if (disk.List(dir, &names) < 0) return found;
  std::string wanted = Upper(name);
  for (const std::string& n : names) {
    if (Upper(n) == wanted) found.push_back(n);
    int pid = PidOfOwnName(wanted, n);
    if (pid && (pid == sv.pid || !disk.ProcessRuns(pid))) disk.Remove(HostPath(dir, n));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The head of an open lock (FBB's are empty).
LockOwner ReadOwner(Disk& disk, int fd) {
  char buf[256];
  long got = disk.Seek(fd, 0, From::Start) < 0 ? -1 : disk.Read(fd, buf, sizeof buf);
  return got > 0 ? ParseLock(std::string_view(buf, static_cast<std::size_t>(got))) : LockOwner{};
}

// The message a marked lock records, read whole; false when the record is
// cut short (its writer died writing it, before the message's write began)
// or cannot be read.
bool ReadRecord(Disk& disk, int fd, const LockOwner& owner, std::string* unit) {
  HostStat st;
  const long length = owner.mark.end - owner.mark.pos;
  if (!owner.marked || disk.FileStat(fd, &st) < 0 || static_cast<long>(st.size) - owner.record_at < length) return false;
  unit->resize(static_cast<std::size_t>(length));
  if (disk.Seek(fd, owner.record_at, From::Start) < 0) return false;
  for (long at = 0; at < length;) {
    long got = disk.Read(fd, unit->data() + at, static_cast<std::size_t>(length - at));
    if (got <= 0) return false;
    at += got;
  }
  return true;
}

// A dead run's torn message given back, as far as its lock's record proves
// it; one that cannot be proved is kept in the record for the console and
// the next message.
void GiveBackRecorded(Services& sv, RunRecord& rec, const MailTarget& target, int lock_fd, const LockOwner& owner) {
  std::string unit;
  if (!ReadRecord(sv.fs.disk(), lock_fd, owner, &unit)) return;
  if (GiveBack(sv.fs.disk(), target, owner.mark, unit) == Given::Torn) rec.TornMailAt = owner.mark.pos;
}

// What a lock's judge found: a lock of ours whose flock nobody holds is a
// dead run's (the judge then holds the flock, on fd); one whose flock is held
// lives; of any other (FBB's, or ours on a disk without flock) only its age
// can tell.
struct Judged {
  enum class Life { Dead, Live, Unknown } life = Life::Unknown;
  LockOwner owner;
  OpenFile file;  // open while Dead, flocked; read-write when it could be
  bool writable = false;
};

Judged Judge(Services& sv, const std::string& path, const HostStat& st) {
  Disk& disk = sv.fs.disk();
  Judged j;
  const int how = kOpenNoFollow | kOpenNoBlock;
  OpenFile file = disk.OpenOwned(path, kOpenReadWrite | how);
  j.writable = bool(file);
  if (!file) file = disk.OpenOwned(path, kOpenRead | how);
  if (!file) return j;
  HostStat now;
  if (disk.FileStat(file.fd(), &now) < 0 || !now.is_regular || now.dev != st.dev || now.ino != st.ino)
    return j;  // not the file looked at: the next round looks again
  j.owner = ReadOwner(disk, file.fd());
  if (j.owner.ours) {
    int locked = disk.LockExclusive(file.fd());
    if (locked == 0) {
      j.life = Judged::Life::Dead;
      j.file = std::move(file);
      return j;
    }
    if (locked == -EWOULDBLOCK) j.life = Judged::Life::Live;
  }
  return j;
}

void NowHeld(const Settings& s, Services& sv, RunRecord& rec, const std::string& path) {
  rec.MailLockHeld = true;
  rec.MailLockPath = path;
  rec.MailLockShown = ShownBeside(s, sv, path.substr(path.rfind('/') + 1));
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
  OpenFile named = disk.OpenOwned(own, flags);
  if (named) {
    disk.LockExclusive(named.fd());  // a file just made: nobody else can hold it
    long put = disk.Write(named.fd(), text.data(), text.size());
    int moved = put == static_cast<long>(text.size()) ? disk.Rename(own, path) : -EIO;
    if (moved == 0) {
      rec.MailLockFile = std::move(named);
      return Made::Held;
    }
    named.Close();
    disk.Remove(own);
    if (moved == -EEXIST) return Made::Taken;
  }
  OpenFile made = disk.OpenOwned(path, flags);
  if (made.fd() == -EEXIST) return Made::Taken;
  if (!made) return Made::Failed;
  disk.LockExclusive(made.fd());
  disk.Write(made.fd(), text.data(), text.size());  // an empty lock still holds, as FBB's do
  rec.MailLockFile = std::move(made);
  return Made::Held;
}

// Takes a dead run's lock over where it stands, so that its name never
// stands free for FBB or another writer meanwhile: under the lock's flock
// (the judge holds it: one taker at a time), once it is sure the name still
// names that file, the import file gets back what it held before the dead
// run's message, and the lock then names us. False when the name names
// another file by now: look again.
bool TakeOverInPlace(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target,
                     const std::string& path, Judged& j) {
  Disk& disk = sv.fs.disk();
  const int fd = j.file.fd();
  HostStat st, now;
  if (disk.FileStat(fd, &st) < 0 || disk.LinkStat(path, &now) < 0 || now.dev != st.dev || now.ino != st.ino) {
    j.file.Close();
    return false;
  }
  GiveBackRecorded(sv, rec, target, fd, j.owner);
  const std::string text = LockText(sv.pid);
  if (disk.Seek(fd, 0, From::Start) >= 0 && disk.Write(fd, text.data(), text.size()) == static_cast<long>(text.size()))
    disk.Truncate(fd, static_cast<long>(text.size()));
  rec.MailLockFile = std::move(j.file);
  NowHeld(s, sv, rec, path);
  return true;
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

// Dead runs' locks whose records are kept for the give-back once our lock
// stands: their open files read the records even after the names are gone.
struct Pending {
  std::vector<std::pair<OpenFile, LockOwner>> locks;
  /// Kept when open and the owner marked a record in it, closed otherwise.
  void Keep(OpenFile file, const LockOwner& owner) {
    if (file && owner.marked) locks.emplace_back(std::move(file), owner);
  }
};

}  // namespace

std::string FbbLockName(const std::string& import_name) {
  std::size_t dot = import_name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? import_name : import_name.substr(0, dot);
  return base + ".lck";
}

std::string LockText(int pid) { return "dirweave " + std::to_string(pid) + "\n"; }

std::string MarkText(const MailMark& m) {
  char buf[kMarkSize + 1];
  std::snprintf(buf, sizeof buf, "%020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 "\n",
                static_cast<std::uint64_t>(m.dev), static_cast<std::uint64_t>(m.ino),
                static_cast<std::uint64_t>(m.pos), static_cast<std::uint64_t>(m.end),
                static_cast<std::uint64_t>(m.size));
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
  // The mark, when the lock has one whole: five numbers of 20 digits.
  std::string_view rest = text.substr(eol + 1);
  if (rest.size() < kMarkSize || rest[kMarkSize - 1] != '\n') return o;
  std::uint64_t n[kMarkNumbers];
  for (std::size_t k = 0; k < kMarkNumbers; ++k) {
    std::string_view field = rest.substr(k * (kMarkDigits + 1), kMarkDigits);
    char after = rest[k * (kMarkDigits + 1) + kMarkDigits];
    if (!Digits(field) || field.size() != kMarkDigits || after != (k == kMarkNumbers - 1 ? '\n' : ' ')) return o;
    n[k] = std::stoull(std::string(field));
  }
  const auto max = static_cast<std::uint64_t>(LONG_MAX);
  if (n[2] >= n[3] || n[3] > max || n[2] > n[4] || n[4] > max) return o;
  o.marked = true;
  o.mark = MailMark{n[0], n[1], static_cast<long>(n[2]), static_cast<long>(n[3]), static_cast<long>(n[4])};
  o.record_at = static_cast<long>(eol + 1 + kMarkSize);
  return o;
}

std::string RefusedImport(const DosFs& fs, const Settings& s) {
  const std::string& import = s.ImportPath;
  if (import.empty()) return {};
  std::string dir, name;
  SplitHostPath(import, &dir, &name);
  if (name.empty()) return {};  // a directory: the report says so (75)
  const std::string lock = FbbLockName(name);
  if (Upper(lock) == Upper(name)) return "is a lock's name (.lck): its message would go into its own lock";
  // The longest name a run gives the lock on the way: ".dirweave-" + pid +
  // "-" + the round of a takeover.
  const std::size_t longest = lock.size() + std::string(".dirweave-4294967295-999").size();
  if (longest > NAME_MAX || dir.size() + 1 + longest >= PATH_MAX)
    return "is too long: its lock " + lock + " and the names it takes on the way do not fit the host's names";
  if (Upper(lock) == kRunLockName) {
    std::string fbb_host;
    try {
      fbb_host = fs.HostDir(fs.FullName(s.FbbDir.empty() ? "\\" : s.FbbDir));
    } catch (const RunError&) {
      return {};  // no FBB directory: no run lock either
    }
    std::string a = fs.disk().RealPath(dir), b = fs.disk().RealPath(fbb_host);
    if (!a.empty() && a == b) return "has the run lock DIRWEAVE.LCK of the FBB directory as its lock";
  }
  return {};
}

namespace {

// A lock found beside the import file, in any letter case, and what it is.
struct Look {
  std::string held, path;
  HostStat st;
  Judged j;
};

// One round's judgement of every lock in any letter case: a live one holds
// them all.
struct Round {
  std::vector<Look> looks;
  bool live = false, again = false;
  std::string live_ours;  // a lock of ours whose flock is held: never taken over
};

Round JudgeLocks(const Settings& s, Services& sv, const MailTarget& target, const std::string& name, int waited) {
  Disk& disk = sv.fs.disk();
  Round r;
  for (const std::string& held : FindLocks(sv, target.dir, name)) {
    Look l{held, HostPath(target.dir, held), {}, {}};
    if (disk.LinkStat(l.path, &l.st) < 0) {
      r.again = true;  // gone meanwhile
      continue;
    }
    // A FIFO, device or socket there is no lock: opening it could wait
    // for ever. (A directory is a lock that cannot be removed: waited
    // for, then passed over.)
    if (!l.st.is_regular && !l.st.is_link && !l.st.is_dir) {
      for (Look& other : r.looks) other.j.file.Close();
      Raise(kAccess, ShownBeside(s, sv, held));
    }
    l.j = Judge(sv, l.path, l.st);
    // A live run holds its lock however long it takes: taken over, its
    // message would be cut or overwritten once the run goes on. FBB's rule
    // for any other lock that is not a dead run's: held until it is an
    // hour old or has been waited for five minutes.
    long age = static_cast<long>(sv.clock().epoch_seconds - l.st.mtime());
    if (l.j.life == Judged::Life::Live) {
      r.live = true;
      if (r.live_ours.empty()) r.live_ours = held;
    } else if (l.j.life != Judged::Life::Dead && age <= kStaleLockSeconds && waited < kLockWaitSeconds) {
      r.live = true;
    }
    r.looks.push_back(std::move(l));
  }
  return r;
}

enum class Acted { Taken, LookAgain, GiveUp };

// A lock that does not hold, taken over: a dead run's under FBB's own name
// in place; any other (another letter case, one this run may not write,
// stale by FBB's rule) moved aside and removed, so that the run then takes
// FBB's own name. A record it holds is read from its descriptor later.
Acted TakeOverLock(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target,
                   const std::string& exact, Look& l, int round, Pending& pending) {
  Disk& disk = sv.fs.disk();
  Hold(sv, true);
  if (l.j.life == Judged::Life::Dead && l.path == exact && l.j.writable) {
    if (TakeOverInPlace(s, sv, rec, target, l.path, l.j)) return Acted::Taken;
    Hold(sv, false);
    return Acted::LookAgain;
  }
  OpenFile record = l.j.file               ? std::move(l.j.file)
                    : l.j.owner.marked ? disk.OpenOwned(l.path, kOpenRead | kOpenNoFollow | kOpenNoBlock)
                                       : OpenFile();
  TakeOver removed = RemoveStale(sv, target.dir, l.held, l.st, round);
  if (removed == TakeOver::Removed)
    pending.Keep(std::move(record), l.j.owner);
  else
    record.Close();
  Hold(sv, false);
  if (removed == TakeOver::Impossible) return Acted::GiveUp;
  return Acted::LookAgain;  // look again: another lock may stand in another letter case
}

}  // namespace

void TakeMailLock(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target) {
  if (rec.MailLockHeld) return;
  // The error report after a live lock was waited out in vain waits no
  // second time: it cannot be written either.
  if (!rec.MailLockBusy.empty()) Raise(kPermission, rec.MailLockBusy);
  const std::string name = FbbLockName(target.name);
  const std::string exact = HostPath(target.dir, name);
  // Dead runs' locks that were removed, not taken over in place: their torn
  // messages are given back once our lock stands, so that nothing is cut
  // while FBB may be reading.
  Pending pending;
  auto give_back = [&] {
    for (auto& l : pending.locks) GiveBackRecorded(sv, rec, target, l.first.fd(), l.second);
  };
  // Every round judges, then waits a second, takes a lock over or removes
  // one, or tries to create ours, so the rounds are bounded: a lock that can
  // be neither waited out nor taken over is passed over like one that cannot
  // be made.
  int waited = 0;
  for (int round = 0; round < kLockWaitSeconds + 60; ++round) {
    Round r = JudgeLocks(s, sv, target, name, waited);
    // What is done with the first lock that does not hold, when none holds:
    // the others wait for the next round.
    Look* act = r.live || r.looks.empty() ? nullptr : &r.looks.front();
    for (Look& l : r.looks)
      if (&l != act) l.j.file.Close();
    // Five minutes on a live run's lock: this run's message cannot go in
    // without it, and is not written.
    if (!r.live_ours.empty() && waited >= kLockWaitSeconds) {
      rec.MailLockBusy = ShownBeside(s, sv, r.live_ours);
      Raise(kPermission, rec.MailLockBusy);
    }
    if (r.live) {
      sv.sleep(1);
      ++waited;
      continue;
    }
    if (act) {
      const Acted acted = TakeOverLock(s, sv, rec, target, exact, *act, round, pending);
      if (acted == Acted::Taken) give_back();
      if (acted != Acted::LookAgain) return;
      continue;
    }
    if (r.again) continue;
    Hold(sv, true);
    Made made = MakeLock(sv, rec, exact);
    if (made == Made::Held) {
      NowHeld(s, sv, rec, exact);
      give_back();
      return;
    }
    Hold(sv, false);
    if (made == Made::Failed) return;
  }
}

void MarkMailLock(Services& sv, RunRecord& rec, const MailMark& mark, std::string_view unit) {
  if (!rec.MailLockHeld || !rec.MailLockFile) return;
  Disk& disk = sv.fs.disk();
  const int fd = rec.MailLockFile.fd();
  const long head = static_cast<long>(LockText(sv.pid).size());
  std::string record = MarkText(mark);
  record.append(unit);
  // Written and on the disk before the message's first byte: a kill inside
  // the message's write finds the whole record.
  bool whole = disk.Seek(fd, head, From::Start) >= 0;
  for (std::size_t at = 0; whole && at < record.size();) {
    long put = disk.Write(fd, record.data() + at, record.size() - at);
    whole = put > 0;
    if (whole) at += static_cast<std::size_t>(put);
  }
  whole = whole && disk.Truncate(fd, head + static_cast<long>(record.size())) == 0 && disk.Sync(fd) == 0;
  if (!whole) disk.Truncate(fd, head);
}

void ReleaseMailLock(Services& sv, RunRecord& rec) {
  if (!rec.MailLockHeld) return;
  Disk& disk = sv.fs.disk();
  // Removed unless the name is seen to name another file: a lock left
  // standing would keep FBB from importing for an hour.
  HostStat mine, there;
  bool another = rec.MailLockFile && disk.FileStat(rec.MailLockFile.fd(), &mine) == 0 &&
                 disk.LinkStat(rec.MailLockPath, &there) == 0 && (mine.dev != there.dev || mine.ino != there.ino);
  if (!another) {
    // A lock left standing keeps FBB from importing: the run tells it.
    int removed = disk.Remove(rec.MailLockPath);
    if (removed < 0 && removed != -ENOENT)
      rec.CleanupFailures.emplace_back(ErrorFromErrno(-removed, HostOp::Write), rec.MailLockShown);
  }
  rec.MailLockFile.Close();
  rec.MailLockHeld = false;
  Hold(sv, false);
}

}  // namespace dirweave
