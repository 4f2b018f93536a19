#include "run/run_lock.h"


#include <cerrno>

#include "text/errors.h"

namespace dirweave {

RunLock TakeRunLock(RunState& s) {
  std::string dir, name, dos;
  try {
    DosName lock = s.fs.FullName(Join({s.FbbDir, s.PathSep, "DIRWEAVE.LCK"}));
    dos = lock.Text();
    s.fs.HostFile(lock, &dir, &name);
  } catch (const RunError&) {
    return RunLock::NotMade;
  }
  Disk& disk = s.fs.disk();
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
  s.RunLockFd = fd;
  return RunLock::Held;
}

void ReleaseRunLock(RunState& s) {
  if (s.RunLockFd < 0) return;
  s.fs.disk().Close(s.RunLockFd);
  s.RunLockFd = -1;
}

}  // namespace dirweave
