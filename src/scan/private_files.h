// What the pages never show, wherever it lies: the sysop's mail (FBB's import
// file and its lock), the run's own files in the FBB directory, and the pages
// in the page directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Error 75 when the FBB directory, or else the import file, is the YAPP root
/// (root_host, a host directory) or lies below it, by their real paths: a list
/// made there would publish the sysop's mail and the run's own files. The FBB
/// directory is named by its full DOS name, the import file as the sysop gave
/// it. What does not exist yet lies nowhere.
void RefuseInsideArea(const Settings& s, Services& sv, const std::string& root_host);

/// The private files of the settings, known by the identity (device and inode)
/// of the directories and the file they lie in: a link or a bind mount in the
/// area shows them under another path.
class PrivateFiles {
 public:
  PrivateFiles() = default;
  /// Looks them up (root: the YAPP root's stat); a directory that does not
  /// exist, or a setting that names none, hides nothing. One that cannot be
  /// stated is an error reading it.
  PrivateFiles(const Settings& s, Services& sv, const HostStat& root);

  /// What of one directory is private.
  struct InDir {
    bool fbb = false;      // the FBB directory: the register, the logs, the locks, the captures
    bool pages = false;    // a page directory: its .HTM files
    bool below = false;    // a page directory below the YAPP root: every directory in it
    bool import = false;   // the import file's directory: the file and its lock, in any letter case
    bool Any() const { return fbb || pages || import; }
  };
  /// Of the directory whose stat is dir.
  InDir Of(const HostStat& dir) const;

  /// Whether an entry of a directory (its name upper-cased, its stat) is
  /// private: one of in's, or the import file itself under any name.
  bool Hides(const InDir& in, std::string_view upper, const HostStat& st) const;

 private:
  struct Id {
    bool known = false;
    std::uint64_t dev = 0, ino = 0;
    bool Is(const HostStat& st) const { return known && st.dev == dev && st.ino == ino; }
  };
  Id fbb_, pages_, block_pages_, import_dir_, import_file_;
  bool pages_at_root_ = false;  // the page directory is the YAPP root: its directories are published
  std::string import_upper_, lock_upper_;
};

}  // namespace dirweave
