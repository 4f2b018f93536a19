// The directory register DIRWEAVE.DIR: the names whose pages get a tail.
#pragma once

#include "state/run_state.h"

namespace dirweave {

/// Appends CurrentDir to the register on channel 5, opening and closing the
/// file around the name so that every registered name is on disk whatever the
/// run does next. The YAPP root is written once per run (RootRegistered).
void RegisterDir(RunState& s);

}  // namespace dirweave
