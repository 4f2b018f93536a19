#include "report/mail_lock.h"


#include <algorithm>
#include <cerrno>

#include "text/errors.h"

namespace dirweave {
namespace {

// The names a run gives its lock before it is in place, and a stale lock it
// is taking over: the lock's name + ".dirweave-" + pid (+ "-" + round).
std::string OwnName(const std::string& lock, int pid) {
  return lock + ".dirweave-" + std::to_string(pid);
}

// The pid in such a name, or 0 when the name is not one.
int PidOfOwnName(const std::string& lock_upper, const std::string& name) {
  std::string lead = lock_upper + ".DIRWEAVE-";
  if (Upper(name).compare(0, lead.size(), lead) != 0) return 0;
  std::string rest = name.substr(lead.size());
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || (digits < rest.size() && rest[digits] != '-')) return 0;
  return std::stoi(rest.substr(0, digits));
}

// The lock of that name in any letter case (FBB on DOS, or a writer on a
// case-insensitive disk, may have made it so); the first in byte order.
// What a killed run left under its own names goes on the way.
std::string FindLock(RunState& s, const std::string& dir, const std::string& name) {
  Disk& disk = s.fs.disk();
  std::vector<std::string> names;
  if (disk.List(dir, &names) < 0) return {};
  std::string wanted = Upper(name), found;
  for (const std::string& n : names) {
    if (Upper(n) == wanted && (found.empty() || n < found)) found = n;
    int pid = PidOfOwnName(wanted, n);
    if (pid && (pid == s.pid || !disk.ProcessRuns(pid))) disk.Remove(HostPath(dir, n));
  }
  return found;
}

enum class Made { Held, Taken, Failed };

// Puts our lock in place with its text already in it: written under a name
// of our own, then renamed to the lock's name, which never replaces one
// there. A run killed at any point leaves either no lock or a lock that names
// it. Where the disk cannot rename so, the lock is created exclusively and
// then written.
Made MakeLock(RunState& s, const std::string& path) {
  Disk& disk = s.fs.disk();
  const std::string text = LockText(s.pid);
  std::string own = OwnName(path, s.pid);
  disk.Remove(own);
  int fd = disk.Open(own, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow);
  if (fd >= 0) {
    long put = disk.Write(fd, text.data(), text.size());
    int closed = disk.Close(fd);
    int moved = put == static_cast<long>(text.size()) && closed == 0 ? disk.Rename(own, path) : -EIO;
    if (moved == 0) return Made::Held;
    disk.Remove(own);
    if (moved == -EEXIST) return Made::Taken;
  }
  fd = disk.Open(path, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow);
  if (fd == -EEXIST) return Made::Taken;
  if (fd < 0) return Made::Failed;
  disk.Write(fd, text.data(), text.size());  // an empty lock still holds, as FBB's do
  disk.Close(fd);
  return Made::Held;
}

// True when the lock is ours in form and names a process that is gone: a
// killed run must not hold FBB and the next run up for five minutes. FBB's
// own locks are empty and never gone in this sense.
bool OwnerGone(RunState& s, const std::string& path) {
  Disk& disk = s.fs.disk();
  int fd = disk.Open(path, kOpenRead | kOpenNoFollow);
  if (fd < 0) return false;
  char buf[64];
  long got = disk.Read(fd, buf, sizeof buf);
  disk.Close(fd);
  if (got <= 0) return false;
  std::string text(buf, static_cast<std::size_t>(got));
  const std::string lead = "dirweave ";
  if (text.compare(0, lead.size(), lead) != 0 || text.back() != '\n') return false;
  std::string digits = text.substr(lead.size(), text.size() - lead.size() - 1);
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int pid = std::stoi(digits);
  // Our own pid on a lock we do not hold: a dead run's, whose pid came back.
  return pid == s.pid || !disk.ProcessRuns(pid);
}

enum class TakeOver { Removed, Again, Impossible };

// Takes a stale lock over without ever deleting a lock that someone made
// meanwhile under the same name: the lock is first moved aside, and deleted
// only if what was moved is the very file judged stale (same file, same
// time); anything else goes back where it was.
TakeOver RemoveStale(RunState& s, const std::string& dir, const std::string& held,
                     const HostStat& judged, int round) {
  Disk& disk = s.fs.disk();
  std::string path = HostPath(dir, held);
  std::string aside = OwnName(path, s.pid) + "-" + std::to_string(round);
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

}  // namespace

std::string FbbLockName(const std::string& import_name) {
  std::size_t dot = import_name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? import_name : import_name.substr(0, dot);
  return base + ".lck";
}

std::string LockText(int pid) { return "dirweave " + std::to_string(pid) + "\n"; }

void TakeMailLock(RunState& s, const std::string& dir, const std::string& import_name) {
  if (s.MailLockHeld) return;
  Disk& disk = s.fs.disk();
  const std::string name = FbbLockName(import_name);
  // Every round waits a second, takes a stale lock over or tries to create
  // ours, so the rounds are bounded: a lock that can be neither waited out
  // nor taken over is passed over like one that cannot be made.
  int waited = 0;
  for (int round = 0; round < kLockWaitSeconds + 60; ++round) {
    std::string held = FindLock(s, dir, name);
    if (!held.empty()) {
      HostStat st;
      if (disk.LinkStat(HostPath(dir, held), &st) < 0) continue;  // gone meanwhile
      long age = static_cast<long>(s.clock().epoch_seconds - st.mtime);
      bool stale = age > kStaleLockSeconds || waited >= kLockWaitSeconds ||
                   OwnerGone(s, HostPath(dir, held));
      if (!stale) {
        s.sleep(1);
        ++waited;
        continue;
      }
      if (RemoveStale(s, dir, held, st, round) == TakeOver::Impossible) return;
      continue;  // look again: another lock may stand in another letter case
    }
    std::string path = HostPath(dir, name);
    Made made = MakeLock(s, path);
    if (made == Made::Taken) continue;  // another writer was quicker
    if (made == Made::Failed) return;
    s.MailLockHeld = true;
    s.MailLockHostPath = path;
    return;
  }
}

void ReleaseMailLock(RunState& s) {
  if (!s.MailLockHeld) return;
  s.fs.disk().Remove(s.MailLockHostPath);
  s.MailLockHeld = false;
}

}  // namespace dirweave
