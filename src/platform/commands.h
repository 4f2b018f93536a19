// The built-in command interpreter: DIR /ON into a capture file and DEL. No
// external program or shell is ever started; arguments are never parsed as
// command syntax.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/dosfs.h"

namespace dirweave {

/// The longest command line the interpreter takes.
inline constexpr std::size_t kMaxCommandLine = 124;

/// A command with its arguments kept apart.
struct Command {
  enum class Verb { Dir, Del } verb = Verb::Dir;
  std::string path;     // the directory to list, or the file or pattern to delete
  std::string capture;  // DIR only: the file that receives the listing
  /// DEL only: no "File not found" when nothing is deleted.
  bool quiet_when_none = false;

  static Command Dir(std::string dir, std::string capture) {
    return Command{Verb::Dir, std::move(dir), std::move(capture), false};
  }
  static Command Del(std::string path) { return Command{Verb::Del, std::move(path), {}, false}; }

  /// The DOS command line: "DIR /ON " + dir + " >" + capture, or "DEL " + path.
  std::string Line() const;
};

/// What a command met that its output does not show: the run-time error
/// number of a directory DIR found but could not read, or of a capture it
/// could not write whole, and that file's full DOS name.
struct CommandFailure {
  int number = 0;
  std::string file;
};

/// A DIR listing as the run keeps it in memory: the text DIR writes and what
/// it met (a directory found but not read).
struct Listed {
  std::string text;
  CommandFailure failure;
};

/// Runs a command to its end. A rendered line over 124 characters is error 5
/// and nothing runs; whatever goes wrong inside the command is silent (DIR
/// writes its message into the capture, DEL onto the console), but for what
/// *failure gets, when given: for DIR a directory found but not read or a
/// capture not written whole, for DEL a file there that could not be deleted
/// or a directory that could not be read (DEL then says no "File not found"). For DIR, when the capture file received
/// the whole listing, *written gets its text (the reader of the capture is
/// spared reading it back).
void RunCommand(const DosFs& fs, Console& console, const Command& command,
                std::string* written = nullptr, CommandFailure* failure = nullptr);

/// The DIR /ON listing of a directory (or of one file), as the capture holds
/// it: CR LF line ends, CP437. A directory found but not read lists no entry,
/// and *failure (when given) says why.
std::string DirListing(const DosFs& fs, const std::string& dir, CommandFailure* failure = nullptr);

/// A file's size as DIR shows it: the bytes with "," every three digits.
std::string DirSize(std::uint64_t bytes);

/// What DIR writes for a name that lists nothing, and DEL says when it
/// deletes nothing.
inline constexpr std::string_view kNoFileLine = "File not found";

/// A line of a DIR /ON listing, as its reader takes it, by the layout DIR
/// writes it in: the name field (columns 1-12, blanks cut at both ends), the
/// size text (columns 13-27, or, on an entry line too wide for its size, up
/// to the blank before the date and time), and whether it is a file's entry
/// (not the head or the tail, ".", "..", a directory or "File not found").
struct DirLine {
  std::string_view name_field;
  std::string_view size;
  bool file_entry = false;
};
DirLine ReadDirLine(std::string_view line);

/// True when an 8.3 name matches a DOS pattern ("*" fills the rest of the base
/// or extension with "?"; "?" matches any character or none at the end).
bool MatchesPattern(const std::string& name, const std::string& pattern);

}  // namespace dirweave
