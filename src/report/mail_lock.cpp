#include "report/mail_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "text/errors.h"

namespace dirweave {
namespace {

// The lock's host name follows the letter case of an existing MAIL.IN.
std::string LockName(const std::string& mail_in_host_name) {
  std::size_t dot = mail_in_host_name.find('.');
  if (dot == std::string::npos) return "MAIL.LCK";
  std::string ext = mail_in_host_name.substr(dot + 1);
  bool lower = !ext.empty() && ext[0] >= 'a' && ext[0] <= 'z';
  return mail_in_host_name.substr(0, dot) + (lower ? ".lck" : ".LCK");
}

}  // namespace

void TakeMailLock(RunState& s) {
  if (s.MailLockHeld) return;
  std::string dir;
  DosName mail_in;
  try {
    mail_in = s.fs.FullName(s.MailInPath);
    dir = s.fs.HostDir(mail_in.Parent());
  } catch (const RunError&) {
    return;
  }
  const std::string lock_dos = "MAIL.LCK";
  std::string hn;
  HostStat st;
  std::string name = s.fs.FindEntry(dir, mail_in.parts.back(), &hn, &st) ? LockName(hn)
                                                                        : lock_dos;
  // Every round either waits a second or tries to take the lock, so the
  // rounds are bounded: a lock that can be neither waited out nor taken over
  // (one that cannot be deleted) is passed over like one that cannot be made.
  int waited = 0;
  for (int round = 0; round < kLockWaitSeconds + 10; ++round) {
    if (s.fs.FindEntry(dir, lock_dos, &hn, &st)) {
      long age = static_cast<long>(s.clock().epoch_seconds - st.mtime);
      if (age <= kStaleLockSeconds && waited < kLockWaitSeconds) {
        s.sleep(1);
        ++waited;
        continue;
      }
      s.fs.disk().Remove(HostPath(dir, hn));  // a stale lock is taken over
    }
    int fd = s.fs.disk().Open(HostPath(dir, name), O_WRONLY | O_CREAT | O_EXCL);
    if (fd == -EEXIST) continue;  // another writer was quicker, or it would not go
    if (fd < 0) return;
    s.fs.disk().Close(fd);
    s.MailLockHeld = true;
    s.MailLockHostPath = HostPath(dir, name);
    return;
  }
}

void ReleaseMailLock(RunState& s) {
  if (!s.MailLockHeld) return;
  s.fs.disk().Remove(s.MailLockHostPath);
  s.MailLockHeld = false;
}

}  // namespace dirweave
