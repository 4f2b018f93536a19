// The end of a run.
#pragma once

#include "platform/channels.h"

namespace dirweave {

/// Closes every channel, writing out what each still holds and passing over
/// any failure: the run is over, and nothing is left to report it.
void EndRun(Channels& channels);

}  // namespace dirweave
