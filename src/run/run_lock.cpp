#include "run/run_lock.h"

#include <cerrno>
#include <utility>

#include "text/errors.h"

namespace dirweave {

RunLock TakeRunLock(const Settings& s, Services& sv, RunRecord& rec) {
  std::string dir, name, dos;
  try {
    DosName lock = sv.fs.FullName(Value(s.RunLockPath));
    dos = lock.Text();
    sv.fs.HostFile(lock, &dir, &name);
  } catch (const RunError&) {
    return RunLock::NotMade;
  }
  Disk& disk = sv.fs.disk();
  // Read-only: the flock needs no more, and nothing is ever written to it.
  // Never opened in a way that can wait: a FIFO there would hold every run.
  OpenFile file = disk.OpenOwned(HostPath(dir, name), kOpenRead | kOpenCreate | kOpenNoFollow | kOpenNoBlock);
  if (file.fd() == -ELOOP) Raise(kAccess, dos);  // a link planted in its place
  if (!file) return RunLock::NotMade;
  HostStat st;
  if (disk.FileStat(file.fd(), &st) < 0 || !st.is_regular) Raise(kAccess, dos);  // a FIFO, device or socket
  int locked = disk.LockExclusive(file.fd());
  if (locked < 0) return locked == -EWOULDBLOCK ? RunLock::Busy : RunLock::NotMade;
  // Held from here on by the run's record, until the run lets it go.
  rec.RunLockFile = std::move(file);
  return RunLock::Held;
}

void ReleaseRunLock(RunRecord& rec) {
  rec.RunLockFile.Close();
}

}  // namespace dirweave
