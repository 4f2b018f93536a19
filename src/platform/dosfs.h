// DOS names on the host: drive letters mapped onto host directories, full-name
// normalisation, 8.3 components resolved without regard to letter case.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/folded_names.h"

namespace dirweave {

/// One entry of the drive map: a DOS drive letter and its host directory.
struct Drive {
  char letter = 'C';
  std::string host;  // absolute host path, no trailing "/" (except "/")
};

/// Parses the drive map (DIRWEAVE_DRIVES): "C=/srv/dos/c;D=/mnt/cd". Relative
/// host directories are taken from cwd; empty entries are ignored; an empty map
/// gives C=/. Returns false with the offending entry in *bad for a malformed one.
bool ParseDriveMap(std::string_view map, const std::string& cwd, std::vector<Drive>* drives,
                   std::string* bad);

/// A DOS full name: its drive and upper-case 8.3 components below the root.
struct DosName {
  char drive = 'C';
  std::vector<std::string> parts;
  /// "C:\FBB\X.DIR"; the root is "C:\".
  std::string Text() const;
  DosName Parent() const;
};

/// True when an upper-cased host name is a valid 8.3 DOS name: 1-8 bytes,
/// optionally "." and 1-3 bytes, no byte below 33, none of the quotation mark,
/// + , ; < = > [ ] | : * ? / and backslash, and no second ".". Only such host
/// entries are visible to the DOS side.
bool IsVisibleName(std::string_view upper);

/// A host directory and a name in it joined ("/" + name for the root).
std::string HostPath(const std::string& dir, const std::string& name);

/// The other way: a host path's directory ("." for a bare name, "/" for a
/// name in the root) and its last component (empty when the path ends in
/// "/").
void SplitHostPath(const std::string& path, std::string* dir, std::string* name);

/// Splits a name at its first "." into base and extension ("README.TXT" gives
/// README and TXT, "README" README and nothing); false when a second "."
/// follows. The one 8.3 split of the tool.
bool SplitName(std::string_view name, std::string_view* base, std::string_view* ext);

/// The 8.3 name DOS makes of one component: the base cut to 8 bytes, the
/// extension to 3, upper case ("README." is README); empty for a component
/// that gives none (an empty base, a second "."). The one 8.3 shortening of
/// the tool.
std::string ShortName(std::string_view component);

/// DIR /ON order, the one of the tool, in two forms that agree on 8.3
/// names. DirKeyOf: a DOS name's place as a key to sort by, its base, then
/// its extension, each padded with NULs (which no name holds), compared byte
/// by byte without sign. DirOrderBefore: the same order for two upper-cased
/// names, long ones too: the base (before the last "."), then the
/// extension, each byte by byte without sign, a shorter one before a longer
/// one it begins.
using DirOrderKey = std::array<unsigned char, 11>;
DirOrderKey DirKeyOf(std::string_view dos_name);
bool DirOrderBefore(std::string_view a, std::string_view b);

/// True for the bytes no DOS name may hold besides those below 32: the
/// quotation mark and + , ; < = > [ ] | * ?
bool IsForbiddenNameByte(unsigned char c);

/// The components of a path between its "\" and "/" separators, empty ones
/// left out.
std::vector<std::string_view> Components(std::string_view path);

/// The drive a name begins with ("c:\X" gives 'C'), or 0 when it begins
/// with none.
char DrivePrefix(std::string_view name);

/// A visible host entry of a directory.
struct DosEntry {
  std::string dos_name;   // upper-cased host name
  std::string host_name;  // as it lies on the host
  HostStat stat;
};

enum class OpenMode { Input, Output, Append };

/// Whether an Input open follows a symbolic link in the last component. Files
/// opened for Output or Append never do: a link there is error 75, so that a
/// link planted where the run writes cannot make it write anywhere else. The
/// tool's own files (captures, register, log) are read the same way.
enum class Links { Follow, Refuse };

/// What a host call was doing, for the errno-to-error-number table.
enum class HostOp { OpenInput, OpenOutput, OpenAppend, Read, Write, Close };

/// The run-time error number for a failed host call.
int ErrorFromErrno(int err, HostOp op);

/// The DOS file system of the run: the drive map over a Disk.
class DosFs {
 public:
  /// How many directories found are remembered at most.
  static constexpr std::size_t kKeptDirs = 1024;

  /// The current drive and directory come from the host working directory
  /// (already canonical, as getcwd gives it). Host times are shown in DOS's
  /// local time as local_time reads them.
  DosFs(Disk& disk, std::vector<Drive> drives, const std::string& host_cwd,
        LocalTime local_time = LocalCalendar);
  /// The same drive map, current directory and local time over another disk,
  /// with nothing looked up yet (a thread's own view of the drives).
  DosFs(const DosFs& like, Disk& disk)
      : disk_(&disk), local_time_(like.local_time_), drives_(like.drives_), current_drive_(like.current_drive_),
        current_dir_(like.current_dir_), root_(like.root_) {}

  Disk& disk() const { return *disk_; }
  /// A host time (seconds since the epoch) in local time, as DOS keeps it.
  Calendar LocalTimeOf(std::int64_t seconds) const { return local_time_(seconds); }
  char current_drive() const { return current_drive_; }
  /// The current directory of a drive, as components.
  const std::vector<std::string>& current_dir(char drive) const;

  /// Brings a name to its full form: drive, current directory, "/" and "\",
  /// ".", "..", 8.3 shortening, upper case. Error 52 for the empty name, 64 for
  /// a broken one.
  DosName FullName(std::string_view name) const;

  /// How a name is shown to the sysop (DIR's head, a diagnosis's "File:"
  /// line): its full name, or for a name that has none (a broken one) the
  /// drive, the current directory before a relative name, empty and "."
  /// components dropped, each ".." taking away the one before it, upper
  /// case, its other bytes kept.
  std::string ShownName(std::string_view name) const;

  /// The host path of an existing directory; error 76 when a component is
  /// missing or not a directory, or the drive is not mapped. A directory once
  /// found is remembered (up to kKeptDirs of them): the tool never creates or
  /// removes one, and one that vanishes makes the open below it fail with
  /// the same number.
  std::string HostDir(const DosName& dir) const;
  /// The same, and what stat says of the directory (as it was looked up, or
  /// now when it was found before).
  std::string HostDir(const DosName& dir, HostStat* st) const;

  /// Looks a DOS component up in a host directory. On success fills the host
  /// name of the entry (the byte-exact one when several fold to it, otherwise
  /// the first in byte order) and what stat says of it. Files the tool
  /// creates carry the upper-case name, so the byte-exact name is tried
  /// first; otherwise the directory's folded listing is used, listed once and
  /// kept while the directory's modification time says it is unchanged, so
  /// that a file area in lower-case names costs one listing per directory,
  /// not one per name.
  /// Returns 1 when found, 0 when not there, minus errno when the disk failed
  /// to say (a stat or listing that failed otherwise than with ENOENT).
  int FindEntry(const std::string& host_dir, const std::string& component,
                std::string* host_name, HostStat* st) const;

  /// Opens a file for a channel: returns the descriptor. Missing directory 76,
  /// missing input 53, a directory 75, a symbolic link 75 (see Links), others
  /// as ErrorFromErrno. A file that is created gets the upper-case DOS name.
  /// Output empties an existing file, unless keep_until_close: then the caller
  /// cuts it to what it wrote when it closes it. *created (unless null) tells
  /// whether the open made the file.
  int Open(const DosName& name, OpenMode mode, bool keep_until_close = false,
           Links links = Links::Follow, bool* created = nullptr) const;
  /// Opens for Output, kept until closed, a file looked up before: the
  /// entry host_name in host_dir when found, otherwise made there (with its
  /// upper-case DOS name, as Open makes it). Errors as Open's.
  int OpenLookedUp(const std::string& host_dir, const std::string& host_name, bool found, bool* created) const;

  /// The host directory and host name a DOS file name has, or would get when
  /// created (its upper-case DOS name). Errors as HostDir; 75 for the root.
  void HostFile(const DosName& name, std::string* host_dir, std::string* host_name) const;

  /// The host path of a file named as DOS names it (relative to the current
  /// directory), by HostFile; empty where that raises an error.
  std::string HostPathOrNone(std::string_view name) const;

  /// A directory the run made (a folder for pages) at host_dir/name: a kept
  /// listing of host_dir stays good, rather than being made again at the
  /// next look into it.
  void NoteMadeDir(const std::string& host_dir, const std::string& name) const { NoteCreated(host_dir, name); }

  /// Drops the kept listings, so that every later open looks afresh. The
  /// report calls it: MAIL.IN's directory is shared with FBB and other writers.
  void ForgetListings() const { listings_.clear(); }

  /// The visible entries of a host directory, sorted as DIR /ON sorts them:
  /// base name, then extension, ties in host-name byte order; the others (long
  /// names, dot-files) into *others, unless null, in host-name byte order, from
  /// the same listing. Minus errno when the directory cannot be listed (both
  /// are then empty).
  int ListVisible(const std::string& host_dir, std::vector<DosEntry>* entries,
                  std::vector<HostEntry>* others = nullptr) const;
  /// The same, a directory that cannot be listed listing nothing (DIR, DEL).
  std::vector<DosEntry> ListVisible(const std::string& host_dir) const;
  /// The visible entries of a host directory handed to each in DIR /ON
  /// order, with their upper-cased names, none kept beside the disk's own
  /// listing: a directory of a million files is listed in a fraction of
  /// ListVisible's memory. *count (unless null) gets how many there are
  /// before the first is handed over. Minus errno when it cannot be listed
  /// (none then).
  int EachVisible(const std::string& host_dir,
                  const std::function<void(const std::string& dos_name, const HostEntry& e)>& each,
                  std::size_t* count = nullptr) const;

 private:
  // The visible names of a host directory, folded, as one listing found them,
  // with the directory's modification time at that listing.
  struct Listing {
    std::int64_t mtime_ns = -1;
    FoldedNames host_names;
  };

  const Drive* FindDrive(char letter) const;
  // Opens the entry name of dir (found: it is there; otherwise it is made,
  // exclusively), a plain file only.
  int OpenEntry(const std::string& dir, const std::string& name, bool found, int flags, HostOp op,
                bool* created) const;
  int Found(const std::string& host_dir, const std::string& name, std::string* host_name,
            HostStat* st) const;
  void NoteCreated(const std::string& host_dir, const std::string& name) const;

  Disk* disk_;
  LocalTime local_time_;
  mutable std::unordered_map<std::string, std::string> host_dirs_;  // DOS name -> host path
  mutable std::unordered_map<std::string, Listing> listings_;       // host dir -> listing
  std::vector<Drive> drives_;
  char current_drive_ = 'C';
  std::vector<std::string> current_dir_;  // of current_drive_
  std::vector<std::string> root_;         // the empty directory of every other drive
};

}  // namespace dirweave
