// The closing pass: the four tail lines appended to every registered page.
#pragma once

#include "state/run_state.h"

namespace dirweave {

/// Reads the register on channel 2 and appends the tail to the page of each
/// name on channel 1. A page that has already received its tail in this pass
/// (same full file name) is passed over. The register stays open on return.
void ClosePages(RunState& s);

}  // namespace dirweave
