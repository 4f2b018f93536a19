// The run driver: the run's fixed sequence, its single error handler, the
// console summary.
#pragma once

#include "state/run.h"

namespace dirweave {

/// One whole run on a host; returns the exit status: 0, whatever the run
/// found or met, unless it ended without any message in the import file
/// because even its error message could not be written, or its clean-up
/// after the message could not delete or keep a file of its own (named on
/// the console): then 1.
int RunDirweave(const Host& host);

/// The same run on a Run made beforehand (--check's, on its overlay, with its
/// observer): the run, then its locks let go; the exit status.
int RunToEnd(Run& r);

/// The fixed sequence: start-up, configuration, scan, closing pass, summary,
/// mail report; a failure anywhere goes to HandleRunError. Every channel is
/// closed when it returns.
void RunProgram(Run& r);

/// Start-up: the record cleared, the FBB paths from FBB, the run lock, the
/// console cleared. False when another run holds the run lock: its one line
/// is on the console and the run does nothing more.
bool StartRun(Run& r);

/// Phase 10 (the settings: dirweave.cfg, the page title, the rules that
/// follow), the list made when MAKE_LIST asks, and phase 20 up to the
/// closing pass: the list opened and scanned, every channel closed, every
/// registered page given its tail; then, for a list of the run's own, whether
/// its mismatches are the ones last reported.
void RunGeneration(Run& r);

/// The error handler, entered at most once: every channel closed, the
/// number, the diagnosis and the file the failure was about on the console,
/// then the error report; a failure of that report is a fatal end.
void HandleRunError(Run& r, int number, const std::string& file = {});

/// The end after a failure while an error is reported: an empty line, the
/// error's message with " in " + the failed operation, channels closed.
void FatalRunError(Run& r, int number);

/// The console summary of a run without error.
void ShowSummary(Run& r);

}  // namespace dirweave
