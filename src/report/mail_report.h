// The mail report: the run's message to the sysop in FBB's MAIL.IN, then the
// clean-up of the temporary files, then the end of the program.
#pragma once

#include "state/run_state.h"

namespace dirweave {

/// Appends the error, mismatch or success message to MAIL.IN (channel 1) under
/// the MAIL.LCK lock; after a run without error deletes the log (after a
/// mismatch message), the captures and the register. Ends the program.
[[noreturn]] void WriteMailReport(RunState& s);

}  // namespace dirweave
