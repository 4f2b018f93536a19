// dirweave.cfg looked at line by line for `dirweave --check`, by the run's
// own reader and key table: its line ends, keys that are no keys (with the
// nearest known one), key lines with a blank after them, keys given twice or
// not at all, paths without their "\", flags with another value than theirs.
#pragma once

#include <string>

#include "platform/disk.h"
#include "state/findings.h"
#include "state/services.h"

namespace dirweave {

/// What CR LF, LF and CR a file's bytes end their lines with, in words
/// ("CR LF (DOS)", "LF (Linux)", "mixed: 3 CR LF, 2 LF"), or empty for a file
/// without line ends; *failed gets minus errno when it cannot be read.
std::string LineEnds(Disk& disk, const std::string& host_path, int* failed);

/// Looks at the configuration file open on the configuration channel (which
/// it closes), named `where` in the findings.
void CheckConfigLines(Services& sv, const std::string& where, Findings& f);

}  // namespace dirweave
