#include "state/run.h"

namespace dirweave {

Run::~Run() {
  if (record.RunLockFd >= 0) services.fs.disk().Close(record.RunLockFd);
  if (record.MailLockFd >= 0) services.fs.disk().Close(record.MailLockFd);
}

}  // namespace dirweave
