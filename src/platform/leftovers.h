// The names a run gives a file before it takes its place (a lock, the
// all-files list) or while it moves a stale lock aside: the file's own name
// + ".dirweave-" + the run's pid (+ "-" + a round). A run killed meanwhile
// leaves such a name behind; the next one clears it.
#pragma once

#include <string>

#include "platform/disk.h"

namespace dirweave {

/// The name of our own for a host path: path + ".dirweave-" + pid.
std::string OwnName(const std::string& path, int pid);

/// The pid in a host name of that form for a file named name_upper (its
/// name upper-cased), letter case ignored; 0 when the name is not one.
int PidOfOwnName(const std::string& name_upper, const std::string& entry);

/// Removes every entry of dir named so after name whose process is gone from
/// this host, or is this very process (own_pid) and so a dead run's whose pid
/// came back.
void RemoveLeftovers(Disk& disk, const std::string& dir, const std::string& name, int own_pid);

}  // namespace dirweave
