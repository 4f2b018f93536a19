#include "run/run_lock.h"


#include <cerrno>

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
  int fd = disk.Open(HostPath(dir, name), kOpenRead | kOpenCreate | kOpenNoFollow | kOpenNoBlock);
  if (fd == -ELOOP) Raise(kAccess, dos);  // a link planted in its place
  if (fd < 0) return RunLock::NotMade;
  HostStat st;
  if (disk.FileStat(fd, &st) < 0 || !st.is_regular) {  // a FIFO, device or socket
    disk.Close(fd);
    Raise(kAccess, dos);
  }
  int locked = disk.LockExclusive(fd);
  if (locked < 0) {
    disk.Close(fd);
    return locked == -EWOULDBLOCK ? RunLock::Busy : RunLock::NotMade;
  }
  rec.run_lock_fd = fd;
  return RunLock::Held;
}

void ReleaseRunLock(Services& sv, RunRecord& rec) {
  if (rec.run_lock_fd < 0) return;
  sv.fs.disk().Close(rec.run_lock_fd);
  rec.run_lock_fd = -1;
}

}  // namespace dirweave
