// The mail report: the run's message to the sysop in FBB's MAIL.IN, then the
// clean-up of the temporary files, then the end of the program.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Appends the error message (after a failure, ErrorNumber set), the mismatch
/// or the success message to the import file under FBB's lock (mismatches
/// told already, MismatchesTold, end as a success); after a run without
/// error deletes the log after a mismatch (a MAKE_LIST run keeps the log it
/// reported as the one last reported, and forgets that one after a run
/// without mismatches), the captures and the register.
void WriteMailReport(const Settings& s, Services& sv, RunRecord& rec);

}  // namespace dirweave
