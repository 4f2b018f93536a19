/*
 * Builds and recognises pid-marked names, and sweeps a directory of those whose pid is free to
 * clear. A pid of 0 means no match and leaves the entry alone.
 */
#include "platform/leftovers.h"

#include <vector>

#include "platform/dosfs.h"
#include "text/text.h"

namespace dirweave {

std::string OwnName(const std::string& path, int pid) { return path + ".dirweave-" + std::to_string(pid); }

int PidOfOwnName(const std::string& name_upper, const std::string& entry) {
  std::string lead = name_upper + ".DIRWEAVE-";
  if (entry.size() <= lead.size() || Upper(entry).compare(0, lead.size(), lead) != 0) return 0;
  std::string rest = entry.substr(lead.size());
  // Nine digits at most keep stoi within int; a tenth digit fails the "-" test below and gives 0.
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || (digits < rest.size() && rest[digits] != '-')) return 0;
  return std::stoi(rest.substr(0, digits));
}

void RemoveLeftovers(Disk& disk, const std::string& dir, const std::string& name, int own_pid) {
  std::vector<std::string> names;
  if (disk.List(dir, &names) < 0) return;
  const std::string wanted = Upper(name);
  for (const std::string& n : names) {
    // For "LOCK", "lock.dirweave-41-2" gives 41.
    int pid = PidOfOwnName(wanted, n);
    if (pid && (pid == own_pid || !disk.ProcessRuns(pid))) disk.Remove(HostPath(dir, n));
  }
}

}  // namespace dirweave
