// The mismatch log last reported (DIRWEAVE.QTO in the FBB directory): a run
// on a list of its own (MAKE_LIST) finds the same mismatches every run until
// the sysop or FBB mends them, and tells each of them once.
#pragma once

#include "platform/commands.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// True when the mismatch log is byte for byte the one last reported. No
/// copy yet is no match; a log or copy that cannot be read is its error
/// (neither is ever read through a link, nor anything but a plain file).
bool SameAsReported(const Settings& s, Services& sv);

/// True when the copy of the log last reported stands as a plain file: the
/// last message was a mismatch message. A copy the disk fails to tell of is
/// its error.
bool ReportedCopyStands(const Settings& s, Services& sv);

/// After the mismatch message reached the import file: the log takes the
/// copy's place (renamed over it). Where that fails the log is deleted, as
/// after every mismatch message, the next run reports again, and the
/// failure (naming the copy) is returned for the run to tell.
CommandFailure KeepAsReported(const Settings& s, Services& sv);

/// After a run without mismatches: the copy goes (a plain file or a link,
/// nothing else), so that a mismatch that comes back is told again. A copy
/// that cannot be looked at or deleted is the failure returned: left, it
/// would keep the next run from telling that mismatch.
CommandFailure ForgetReported(const Settings& s, Services& sv);

/// Removes a file of the run's own in the FBB directory, quietly when it is
/// not there (no "File not found"), never anything but a plain file or a
/// link; what the disk refused is returned.
CommandFailure RemoveOwnFile(Services& sv, const Text& name);

}  // namespace dirweave
