// The settings of a run: what FBB and dirweave.cfg say and what follows from
// them. Read and settled once, before anything uses them, and constant after
// that; every mode (a run, --check, --make-list) builds them the same way.
#pragma once

#include "text/text.h"

namespace dirweave {

/// The settings of dirweave.cfg, named after their keys (BetaTester and
/// FullReport after the flags they set).
struct SiteSettings {
  Text BBS, SYSOP, USERS_PATH, ALLFILES_PATH, ALLFILES_NAME, YAPP_PATH, HTML_FILES;
  bool BetaTester = false;
  bool FullReport = false;
  /// FBB's label file (YAPPLBL.DAT) for the list made from the disk.
  Text LABELS_FILE;
  /// "Y": the files on disk that the list does not name are logged.
  bool ORPHANS = false;
  /// "Y": the run makes the all-files list before it reads it.
  bool MAKE_LIST = false;
  /// "N" turns the success message off; any other value, or none, leaves it on.
  bool OK_REPORT = true;
  /// "Y": the pages' links are relative web links to the files and pages
  /// as they lie on the host, for a web server; otherwise ax25: and yapp:.
  bool WEB_LINKS = false;
  /// "Y" (with WEB_LINKS): every file the pages link to is given read
  /// permission for everyone, for a web server running as another user.
  bool WEB_READ = false;
};

/// The names of the run's own files in the FBB directory (dirweave.cfg
/// among them, which --setup writes there), and of FBB's import file there
/// by default.
inline constexpr const char* kConfigName = "dirweave.cfg";
inline constexpr const char* kRegisterName = "DIRWEAVE.DIR";
inline constexpr const char* kLogName = "DIRWEAVE.QTC";
inline constexpr const char* kReportedLogName = "DIRWEAVE.QTO";
inline constexpr const char* kRunLockName = "DIRWEAVE.LCK";
inline constexpr const char* kMailInName = "MAIL.IN";

/// The eleven colours of the page head.
struct Colours {
  Text BodyBgColour, TextColour, LinkColour, VlinkColour, TableBgColour;
  Text Head1BgColour, Head1FontColour, Head2BgColour, Head2FontColour;
  Text Head3BgColour, Head3FontColour;
};

/// What a rule derives from the settings: its value, or the error number it
/// raises. Settled with the settings, raised where the value is used: every
/// such error appears at the moment it always has.
struct Derived {
  Text value;
  int error = 0;
};

struct Settings {
  // From FBB, at start-up: the FBB directory and the tool's files in it.
  Text FbbDir, PathSep, LogPath, RegisterPath;
  /// The mismatch log last reported by a MAKE_LIST run (DIRWEAVE.QTO): a run
  /// whose log is the same sends no mismatch message again.
  Text ReportedLogPath;
  /// MAIL.IN in the FBB directory, a name the report is the first to use.
  Derived MailInPath;
  /// dirweave.cfg and the run lock DIRWEAVE.LCK in the FBB directory.
  Derived ConfigPath, RunLockPath;
  /// DIRWEAVE_IMPORT: FBB's import file as a host path, exactly as FBB's
  /// import setting names it; empty for MAIL.IN in the FBB directory.
  Text ImportPath;
  // dirweave.cfg: the keys, the page colours (their defaults where no key
  // set them), and the names derived from YAPP_PATH and HTML_FILES.
  SiteSettings SiteConfig;
  Colours PageColours;
  Text YappName, HtmlSub;
  // Settled after dirweave.cfg.
  Text PageTitle;
  /// Where the pages go: the YAPP area plus HtmlSub when HTML_FILES lies
  /// directly in the YAPP area, otherwise the users' area plus HtmlSub.
  Derived PageDirectory;
  /// The same as the blocks ask for it: a YAPP area that is the users' area
  /// never asks where HTML_FILES lies (a broken HtmlSub shows only when the
  /// closing pass asks).
  Derived BlockPageDirectory;
  /// The directory under which the YAPP area's directories are listed: the
  /// users' area itself when YAPP_PATH is the users' area, otherwise
  /// USERS_PATH plus YappName.
  Derived ListDirBase;
  /// The all-files list, ALLFILES_PATH plus ALLFILES_NAME. An empty
  /// ALLFILES_NAME names no file: error 75 (the directory named as the file),
  /// 52 when ALLFILES_PATH is empty too, with no file named.
  Derived ListPath;
};

/// The value of a derived setting, or its error raised.
const Text& Value(const Derived& d);

/// The capture of a block's listing, in the FBB directory: the block's
/// directory + ".DWH" ("*" names them all, for the clean-up).
Text CaptureName(const Settings& s, const Text& dir);

/// The page of a block: the directory the blocks' pages go to, the block's
/// directory + ".HTM".
Text BlockPageName(const Settings& s, const Text& dir);

/// The page the closing pass gives a register name its tail on.
Text ClosingPageName(const Settings& s, const Text& dir);

}  // namespace dirweave
