// The lock FBB and every writer of its import file share, so that a message
// is neither imported half-written nor deleted unread.
#pragma once

#include <string>

#include "state/run_state.h"

namespace dirweave {

/// A lock older than this is stale and taken over.
inline constexpr int kStaleLockSeconds = 3600;
/// A lock still there after this much waiting is taken over as well.
inline constexpr int kLockWaitSeconds = 300;

/// FBB's name for the lock of an import file: the extension cut, ".lck"
/// added in lower case ("MAIL.IN" gives "MAIL.lck", "mail.in" "mail.lck").
std::string FbbLockName(const std::string& import_name);

/// What our lock file holds: "dirweave " + pid + LF.
std::string LockText(int pid);

/// Creates the lock beside the import file (host directory and name)
/// exclusively, waiting a second at a time while a lock of that name exists
/// in any letter case. A lock older than an hour, one still there after five
/// minutes, or one naming a dirweave process that is gone is stale and taken
/// over, never deleting a lock made meanwhile. Nothing when the run already
/// holds it; a lock that cannot be made for another reason is passed over.
void TakeMailLock(RunState& s, const std::string& dir, const std::string& import_name);

/// Deletes the lock if the run holds it.
void ReleaseMailLock(RunState& s);

}  // namespace dirweave
