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
/// which file (MailMark), five numbers of 20 digits, LF. The message's bytes
/// follow it in the lock.
std::string MarkText(const MailMark& mark);

/// What a lock file says of its owner.
struct LockOwner {
  bool ours = false;  // it is a dirweave lock: "dirweave " + pid + LF
  int pid = 0;
  bool marked = false;  // a message was being written: where
  MailMark mark;
  long record_at = 0;   // where the message's bytes begin in the lock
};

/// Reads a lock's text (FBB's are empty): its head, as far as it is given.
LockOwner ParseLock(std::string_view text);

/// Why DIRWEAVE_IMPORT cannot be the import file, or empty when it can (or
/// is not set): the locks must stay apart from it. A name that is itself a
/// lock name (its extension .lck, in any letter case) would have its message
/// written into its own lock and deleted with it; one whose lock would be the
/// run lock (DIRWEAVE.LCK beside it in the FBB directory) would wait on the
/// run itself and then delete its lock; one whose lock, or the names a run
/// gives that lock on the way, is too long for the host would get no lock.
/// Read from the settings' FBB paths (SetFbbPaths).
std::string RefusedImport(const DosFs& fs, const Settings& s);

/// Creates the lock beside the import file exclusively, by FBB's exact name
/// for it, waiting a second at a time while a live lock of that name exists
/// in any letter case. A lock of ours lives while its flock is held (a pid
/// proves nothing) and is never taken over: still there after five minutes,
/// it is error 70 naming it (rec.MailLockBusy, so that the error report
/// does not wait again and the run ends without a message). A dead one is
/// taken over at once: in place under FBB's name (the name never stands free
/// meanwhile), given back and removed under another letter case. Any other
/// lock (FBB's, empty) older than an hour or still there after five minutes
/// is stale and taken over, never deleting a lock made meanwhile. A dead
/// run's torn message is cut away only where its lock's record proves it
/// (GiveBack); one that cannot be proved stays, and rec.TornMailAt says
/// where it begins. Termination signals are held while
/// the lock is ours. Nothing when the run already holds it; a lock that
/// cannot be made for another reason is passed over. A FIFO, device or
/// socket under a lock's name, in any letter case, is error 75 and is never
/// opened; a directory there is a lock that cannot be removed: waited for,
/// then passed over.
void TakeMailLock(const Settings& s, Services& sv, RunRecord& rec, const MailTarget& target);

/// Records in the lock where the message is about to go and the message
/// itself, flushed, so that a run taking over the lock of a run killed in the
/// write can prove what it cuts back. A record that cannot be written whole
/// is taken away again: the lock then proves nothing, and nothing is cut.
void MarkMailLock(Services& sv, RunRecord& rec, const MailMark& mark, std::string_view unit);

/// Deletes the lock if the run holds it and its name still names the file
/// the run made (a lock someone put in its place meanwhile stays), then lets
/// termination signals through again.
void ReleaseMailLock(Services& sv, RunRecord& rec);

}  // namespace dirweave
