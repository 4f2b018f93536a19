// `dirweave --setup [FBB_CONF]`: from LinFBB's own fbb.conf to everything a
// run needs, so that no host path has to be turned into DOS names by hand.
#pragma once

#include <string>

#include "state/services.h"

namespace dirweave {

/// Which fbb.conf: the argument, else $FBBCONF, else LinFBB's two usual
/// places (a distribution package's, a build from source's). Read as LinFBB
/// reads it, it gives the drive map (the users' area C:, DIRWEAVE's own
/// directory D: = data/dirweave, LinFBB's data directory E:), dirweave.cfg
/// and dirweave.env in DIRWEAVE's own directory (made when missing, as the
/// page directory is), never overwriting one that exists: a file that would
/// differ goes beside it as .new, its differences named. Then --check on the
/// result, and the cron line and the systemd commands. Returns --check's exit
/// status, or 1 with one line on standard error naming the fbb.conf key or
/// the directory at fault and what to do.
int RunSetup(const Host& host, const std::string& fbb_conf);

}  // namespace dirweave
