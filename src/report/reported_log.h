// The mismatch log last reported (DIRWEAVE.QTO in the FBB directory): a run
// on a list of its own (MAKE_LIST) finds the same mismatches every run until
// the sysop or FBB mends them, and tells each of them once.
#pragma once

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// True when the mismatch log is byte for byte the one last reported. No
/// copy yet is no match; a log or copy that cannot be read is its error
/// (neither is ever read through a link, nor anything but a plain file).
bool SameAsReported(const Settings& s, Services& sv);

/// After the mismatch message reached the import file: the log takes the
/// copy's place (renamed over it). Where that fails the log is deleted, as
/// after every mismatch message, and the next run reports again.
void KeepAsReported(const Settings& s, Services& sv);

/// After a run without mismatches: the copy goes (a plain file or a link,
/// nothing else), so that a mismatch that comes back is told again.
void ForgetReported(const Settings& s, Services& sv);

}  // namespace dirweave
