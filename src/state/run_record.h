// The run's own record of what it found and where it stands: the one part
// of a run that changes as it goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"

namespace dirweave {

/// Where the run is, for the diagnosis of a failure: start-up, the
/// configuration, the list made from the disk (MAKE_LIST), the list read.
enum class RunPhase { Startup = 0, Config = 10, MakeList = 15, List = 20 };

struct RunRecord {
  // The error, once there is one.
  int ErrorNumber = 0;
  /// The full DOS name of the file the failed operation worked on, or empty.
  std::string ErrorFile;
  RunPhase Phase = RunPhase::Startup;
  /// The operation the run driver called last, named in a fatal error's line.
  std::string Operation;
  /// The operation the run's error was met in (the handler's), and the
  /// error that ended the run while it was reported (FatalRunError).
  std::string FailedOperation;
  int FatalError = 0;
  /// The run ended while it reported an error (FatalRunError).
  bool FatalEnd = false;
  /// Messages this run put whole into the import file.
  int Messages = 0;

  // What the scan found.
  bool RootStarted = false, RootRegistered = false;
  /// Where this run's names begin in the register (what comes before is a
  /// dead run's), or -1 while it has written none.
  long RegisterOursFrom = -1;
  bool MismatchSeen = false;
  /// A block of the YAPP area was met (and, in a run that gets to its
  /// clean-up, its directory listed).
  bool YappBlockSeen = false;
  /// The mismatch log has had a line of this run.
  bool LogBegun = false;
  /// A MAKE_LIST run's mismatch log is the one last reported: the mismatch
  /// message is not sent again.
  bool MismatchesTold = false;

  // The mail report: whether the import file's lock is ours, where it lies
  // on the host, and the lock itself, open, whose flock tells other writers
  // that its owner lives.
  bool MailLockHeld = false;
  std::string MailLockPath;
  std::string MailLockShown;  // as the sysop sees it named
  OpenFile MailLockFile;
  /// The lock of a live writer that was waited for five minutes in vain
  /// (as the sysop sees it named): no message of this run goes into the
  /// import file, not even its error report.
  std::string MailLockBusy;
  /// Where a dead writer's torn message begins in the import file, when its
  /// lock could not prove it torn and it stays; -1 when there is none.
  long TornMailAt = -1;

  /// The run lock: the open DIRWEAVE.LCK whose flock this run holds, or
  /// none open.
  OpenFile RunLockFile;

  /// What the clean-up after the message could not do: a file of the run's
  /// own it could not delete or keep (the error number and the file as the
  /// sysop sees it named). The run tells them and ends with exit status 1.
  std::vector<std::pair<int, std::string>> CleanupFailures;
};

}  // namespace dirweave
