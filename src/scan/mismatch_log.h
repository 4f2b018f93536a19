// The mismatch log DIRWEAVE.QTC: one line per file the list and the disk
// disagree on, and per file the pages leave out.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Appends a line to the log on the log channel (opened at the first line,
/// each line written through at once, so that it is in the file whatever the
/// run does next) and sets MismatchSeen. The first line of a MAKE_LIST run
/// starts the log afresh. The channel stays open until the run closes its
/// channels after the scan.
void LogMismatch(const Settings& s, Services& sv, RunRecord& rec, const Text& line);

}  // namespace dirweave
