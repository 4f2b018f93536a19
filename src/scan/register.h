// The directory register DIRWEAVE.DIR: the names whose pages get a tail.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Appends a block's directory to the register on the register channel,
/// opened at the first name and kept open for the scan, each name written
/// through at once so that every registered name is on disk whatever the run
/// does next. The YAPP root is written once per run (RootRegistered).
void RegisterDir(const Settings& s, Services& sv, RunRecord& rec, const Text& dir);

}  // namespace dirweave
