// FBB's import file on the host: where it is, and how a message is added to it
// so that it holds the whole message or none of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/disk.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// The import file: its host directory and its host name (the one it has, or
/// the one it is created with).
struct MailTarget {
  std::string dir;
  std::string name;
};

/// DIRWEAVE_IMPORT, a host path taken exactly as FBB's import setting names
/// it, letter case included; otherwise MailInPath, found in any letter case
/// and created as MAIL.IN. Errors as the DOS names' (76 for a missing
/// directory).
MailTarget FindMailTarget(const Settings& s, const Services& sv);

/// How the import file is named to the sysop: DIRWEAVE_IMPORT as given, or
/// MailInPath's full DOS name.
std::string ImportName(const Settings& s, const Services& sv);

/// How a file beside the import file (its lock) is named to the sysop: its
/// host path beside DIRWEAVE_IMPORT, or its full DOS name in the FBB
/// directory.
std::string ShownBeside(const Settings& s, const Services& sv, const std::string& host_name);

/// Where a message goes: which file (device and inode), the end of its text
/// where the message begins, and where the message ends.
struct MailMark {
  std::uint64_t dev = 0, ino = 0;
  long pos = 0, end = 0;
};

/// Gives the import file back what it held before a message that a killed
/// writer left torn: when the file at target is the marked one and holds
/// more than its text, it is cut back to the mark's position, unless the
/// marked message is whole there (then only what follows it goes). Never
/// writes through a link; anything but a plain file is left alone.
void GiveBack(Disk& disk, const MailTarget& target, const MailMark& mark);

/// Adds one message as one unit: written at EndOfText (CR LF first when the
/// text before does not end a line) in one write. A failed or short write
/// gives the file back its old length and bytes and raises the error (61 for
/// a short one). A file that turns out to be unlinked once the bytes are in it
/// (FBB deletes its import file just after releasing its lock) gets the
/// message again as a new file, at most three times. The message is flushed
/// to the disk (fsync) before this returns; a flush that fails is a failed
/// write. Never writes through a
/// symbolic link (75), and never opens anything but a plain file, nor in a
/// way that can wait (a FIFO: 75). Before each write, marked gets where the
/// message goes (the mail lock records it).
void AppendMessage(Disk& disk, const MailTarget& target, const std::string& message,
                   const std::function<void(const MailMark&)>& marked = {});

}  // namespace dirweave
