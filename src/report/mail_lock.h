// The lock FBB and every writer of its import file share, so that a message
// is neither imported half-written nor deleted unread.
#pragma once

#include <string>
#include <vector>

#include "report/mail_file.h"
#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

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

/// The line our lock gains before a message is written: where it goes in
/// which file (MailMark), four numbers of 20 digits, LF.
std::string MarkText(const MailMark& mark);

/// What a lock file says of its owner.
struct LockOwner {
  bool ours = false;  // it is a dirweave lock: "dirweave " + pid + LF
  int pid = 0;
  bool marked = false;  // a message was being written: where
  MailMark mark;
};

/// Reads a lock's text (FBB's are empty).
LockOwner ParseLock(std::string_view text);

/// Why DIRWEAVE_IMPORT cannot be the import file, or empty when it can (or
/// is not set): the locks must stay apart from it. A name that is itself a
/// lock name (its extension .lck, in any letter case) would have its message
/// written into its own lock and deleted with it; one whose lock would be the
/// run lock (DIRWEAVE.LCK beside it in the FBB directory) would wait on the
/// run itself and then delete its lock; one whose lock, or the names a run
/// gives that lock on the way, is too long for the host would get no lock.
std::string RefusedImport(const DosFs& fs, const std::vector<std::string>& environment);

/// Creates the lock beside the import file exclusively, waiting a second at
/// a time while a lock of that name exists in any letter case. A lock older
/// than an hour or still there after five minutes is stale and taken over,
/// never deleting a lock made meanwhile. A lock naming a dirweave process
/// that is gone is taken over at once and in place (the name never stands
/// free meanwhile), and the import file first gets back what it held before
/// that run's torn message. Termination signals are held while the lock is
/// ours. Nothing when the run already holds it; a lock that cannot be made
/// for another reason is passed over. Anything but a plain file or a link
/// under the lock's name is error 75 and is never opened.
void TakeMailLock(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target);

/// Records in the lock where the message is about to go, so that a run
/// taking over the lock of a run killed in the write can cut it back.
void MarkMailLock(Services& sv, RunRecord& rec, const MailMark& mark);

/// Deletes the lock if the run holds it, then lets termination signals
/// through again.
void ReleaseMailLock(Services& sv, RunRecord& rec);

}  // namespace dirweave
