// MAIL.LCK: the lock FBB and every writer of MAIL.IN share, so that a message
// is neither imported half-written nor deleted unread.
#pragma once

#include "run/run_state.h"

namespace dirweave {

/// A lock older than this is stale and taken over.
inline constexpr int kStaleLockSeconds = 3600;
/// A lock still there after this much waiting is taken over as well.
inline constexpr int kLockWaitSeconds = 300;

/// Creates the lock beside MailInPath exclusively, waiting a second at a time
/// while another one exists. Nothing when the run already holds it; a lock
/// that cannot be made for another reason (missing directory, read-only disk)
/// is passed over, and opening MAIL.IN then fails as it would anyway.
void TakeMailLock(RunState& s);

/// Deletes the lock if the run holds it.
void ReleaseMailLock(RunState& s);

}  // namespace dirweave
