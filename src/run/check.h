// `dirweave --check`: a look at everything a run would use, and the run
// itself run on an overlay of the disk, for the sysop setting the tool up and
// for the day something goes wrong. Nothing on the disk changes.
#pragma once

#include "state/findings.h"
#include "state/services.h"

namespace dirweave {

/// Looks at the FBB directory and the drive map, dirweave.cfg, the users'
/// area, the YAPP area and the page directory, the label file, the list,
/// what an unfinished run left, the import file and its lock, and whether a
/// run is in progress; then runs the run, from the configuration to the
/// message, on an OverlayDisk over the host's disk (read only, no flock
/// taken), with an observer that turns what it meets into findings: what it
/// fails on, at which step and on which file, and what it would mail. The
/// looks' own disk refuses every change.
Findings CheckSetup(const Host& host);

/// CheckSetup, its findings and a summary line printed on the host's console
/// (LF line ends); returns the exit status, 1 when there is an error.
int RunCheck(const Host& host);

}  // namespace dirweave
