// The all-files list looked at for `dirweave --check`: its YAPP blocks and
// rows, what would stop or derail the run in it, and the listed files that
// the disk lacks, exactly as a run would log them.
#pragma once

#include <string>
#include <vector>

#include "state/findings.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Reads the list open on channel 1 (and closes it) with the settings of the
/// run in s, naming it `where` in the findings. Returns the directories of
/// its blocks (the YAPP root by YappName), as the run names their pages and
/// captures.
std::vector<std::string> CheckList(const Settings& s, Services& sv, const std::string& where, Findings& f);

}  // namespace dirweave
