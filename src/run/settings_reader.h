// The settings of a run, built the same way by every mode (a run, --check,
// --make-list): the FBB paths at start-up, then dirweave.cfg and what follows
// from it, settled once and constant after that.
#pragma once

#include <string>
#include <vector>

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// The FBB directory (FBB, exactly as given), the tool's files in it and the
/// import file (DIRWEAVE_IMPORT); a directory too long to join their names to
/// is error 5 (MAIL.IN's, dirweave.cfg's and the run lock's names only where
/// they are first used).
void SetFbbPaths(Settings& s, const std::vector<std::string>& environment);

/// The page colours' defaults, dirweave.cfg's keys on top of them, then the
/// page title and the rules derived from the keys. What was read before a
/// failure stays in s: the error report that follows needs it.
void ReadSettings(Services& sv, Settings& s);

}  // namespace dirweave
