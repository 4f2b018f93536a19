// Why a DOS name does not reach the host entry a sysop means: the first
// component that is missing, is a file, or names a host entry that the DOS
// side cannot see because its name is no 8.3 name.
#pragma once

#include <string>

#include "platform/dosfs.h"

namespace dirweave {

/// What a DOS name resolves to on the host.
struct Resolved {
  bool found = false;
  std::string host;     // the host path when found; else the deepest directory reached
  std::string problem;  // when not found: what stops it, naming the culprit
  int failure = 0;      // a failure of the disk that stopped it: the run's error number for it
  HostStat stat;
};

/// Resolves a name component by component, as the run does, without creating
/// or changing anything. want_dir: the last component must be a directory.
Resolved Explain(const DosFs& fs, const std::string& dos_name, bool want_dir);

}  // namespace dirweave
