#include "state/run.h"

namespace dirweave {

Run::~Run() {
  // The run lock first, as a run that ends without its clean-up lets its
  // locks go.
  record.RunLockFile.Close();
  record.MailLockFile.Close();
}

}  // namespace dirweave
