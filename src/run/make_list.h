// `dirweave --make-list`: the all-files list written from the disk and FBB's
// labels, replacing the old list only once it is whole.
#pragma once

#include "state/services.h"

namespace dirweave {

/// Reads dirweave.cfg, the label file (LABELS_FILE, optional) and the YAPP
/// area, and writes ALLFILES_PATH + ALLFILES_NAME under the run lock: into a
/// file beside it, renamed over it when complete, so that a run never reads
/// half a list. What is left out is named on the console. Returns 0 when the
/// list was written, 1 (with one line on standard error) when not.
int RunMakeList(const Host& host);

}  // namespace dirweave
