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
/// where the message begins, where the message ends, and the file's size as
/// it was found (past pos: its end-of-text mark, which the message goes over).
struct MailMark {
  std::uint64_t dev = 0, ino = 0;
  long pos = 0, end = 0, size = 0;
};

/// What a look at a dead writer's message in the import file proved.
enum class Given {
  Nothing,  // not the marked file, nothing written at the mark, or not our bytes there
  Cut,      // a proper prefix of the message lay at the mark: cut back to it
  Whole,    // the whole message lies at the mark: nothing cut
  Torn,     // a part of the message, its send line at least, lies at the mark
            // with other bytes after it: it cannot be cut without losing them,
            // and stays
};

/// Gives the import file back what it held before a message that a killed
/// writer left torn, cutting only what it can prove is that message's: unit
/// is the message as the writer recorded it (the bytes from mark.pos to
/// mark.end). The file at target is cut back to mark.pos only when it is the
/// marked one and holds, from there, a proper prefix of unit and nothing
/// else (but, when it has not grown past mark.size, the rest of its old
/// end-of-text mark). Never writes through a link; anything but a plain file
/// is left alone.
Given GiveBack(Disk& disk, const MailTarget& target, const MailMark& mark, std::string_view unit);

/// What GiveBack found at the mark, of a message of `length` bytes, in a file
/// holding `after` bytes from the mark on.
struct FoundAtMark {
  bool read_all = false;   // every byte compared could be read
  long same = 0;           // the message's first bytes that lie there
  long length = 0, after = 0;
  bool only_old_mark = false;    // past them, nothing but the end-of-text mark it went over
  bool send_line_there = false;  // the message's send line lies there whole, or a send line follows its part
};

/// GiveBack's judgement of what it found: Cut where the file is to be cut
/// back to the mark (GiveBack gives Torn when that cut fails).
Given JudgeAtMark(const FoundAtMark& f);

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
/// message goes and the bytes written there (the mail lock records them).
using MarkSink = std::function<void(const MailMark&, std::string_view unit)>;
void AppendMessage(Disk& disk, const MailTarget& target, const std::string& message, const MarkSink& marked = {});

}  // namespace dirweave
