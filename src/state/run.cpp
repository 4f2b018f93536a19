/*
 * On destruction, closes any lock descriptor still recorded, while the services still exist.
 */
#include "state/run.h"

namespace dirweave {

Run::~Run() {
  if (record.run_lock_fd >= 0) services.fs.disk().Close(record.run_lock_fd);
  if (record.mail_lock_fd >= 0) services.fs.disk().Close(record.mail_lock_fd);
}

}  // namespace dirweave
