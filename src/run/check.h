// `dirweave --check`: a read-only look at everything a run would use, for the
// sysop setting the tool up and for the day something goes wrong.
#pragma once

#include "state/findings.h"
#include "state/services.h"

namespace dirweave {

/// Looks at the FBB directory and the drive map, dirweave.cfg, the users'
/// area, the YAPP area and the page directory, the all-files list, the
/// import file and its lock, and whether a run is in progress. Writes
/// nothing: every change to the disk is refused underneath.
Findings CheckSetup(const Host& host);

/// CheckSetup, its findings and a summary line printed on the host's console
/// (LF line ends); returns the exit status, 1 when there is an error.
int RunCheck(const Host& host);

}  // namespace dirweave
