// The end of the process.
#pragma once

#include "platform/channels.h"

namespace dirweave {

/// Thrown by EndProgram and caught by the outermost run function, which then
/// returns exit status 0. Not a RunError: nothing may take it for a failure.
struct ProgramEnded {};

/// Closes every channel (what each holds is written out first) and ends the
/// program with exit status 0.
[[noreturn]] void EndProgram(Channels& channels);

}  // namespace dirweave
