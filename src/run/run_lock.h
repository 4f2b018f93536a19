// One run at a time on an FBB directory: two runs would delete each other's
// register, log and captures and give pages two tails or none.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

enum class RunLock { Held, NotMade, Busy };

/// Takes an exclusive flock on DIRWEAVE.LCK in the FBB directory (created when
/// missing, never written, never deleted), held until ReleaseRunLock. Busy
/// when another run holds it; NotMade when the file cannot be opened (the FBB
/// directory is missing or read-only: the run then meets the error it reports
/// anyway). A symbolic link in its place is error 75.
RunLock TakeRunLock(const Settings& s, Services& sv, RunRecord& rec);

/// Lets the run lock go, if the run holds it.
void ReleaseRunLock(RunRecord& rec);

}  // namespace dirweave
