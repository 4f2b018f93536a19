// RunState: the one run-wide record, with the platform services the run uses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dosfs.h"
#include "platform/channels.h"
#include "text/text.h"

namespace dirweave {

/// The settings of dirweave.cfg, named after their keys.
struct SiteSettings {
  Text BBS, SYSOP, USERS_PATH, ALLFILES_PATH, ALLFILES_NAME, YAPP_PATH, HTML_FILES;
  bool BetaTester = false;
  bool FullReport = false;
  /// Optional: FBB's label file (YAPPLBL.DAT) for --make-list, a DOS name.
  Text LABELS_FILE;
  /// Optional ORPHANS "Y": files on disk that the list does not name are logged.
  bool Orphans = false;
  /// Optional MAKE_LIST "Y": the run makes the all-files list before it reads it.
  bool MakeList = false;
  /// OK_REPORT "N" turns the success message off; any other value, or none,
  /// leaves it on.
  bool OkReport = true;
};

/// The eleven colours of the page head.
struct Colours {
  Text BodyBgColour, TextColour, LinkColour, VlinkColour, TableBgColour;
  Text Head1BgColour, Head1FontColour, Head2BgColour, Head2FontColour;
  Text Head3BgColour, Head3FontColour;
};

/// What the run takes from its host. main builds the real one; tests build
/// theirs with a temporary drive, a captured console and a fixed clock.
struct Host {
  Disk* disk = nullptr;
  std::vector<Drive> drives;
  std::string cwd;  // canonical working directory
  Console::Sink console_sink;
  /// Standard error: the one line of a --make-list that wrote no list.
  Console::Sink error_sink;
  bool terminal = false;
  Clock clock;
  std::vector<std::string> environment;
  /// Waits the given number of seconds (the mail lock's retry).
  std::function<void(int seconds)> sleep;
  /// A short pause after the mail lock is taken (see the mail report).
  std::function<void()> settle;
  /// Holds SIGTERM, SIGHUP and SIGINT back (true) while the mail lock is
  /// held, or lets them through again (false): a signal held back meanwhile
  /// then ends the process as it would have. Empty: signals are left alone.
  std::function<void(bool hold)> hold_termination;
  /// The process id written into the mail lock.
  int pid = 0;
};

/// Where the run is, for the diagnosis of a failure: start-up, the
/// configuration, the list made from the disk (MAKE_LIST), the list read.
enum class RunPhase { Startup = 0, Config = 10, MakeList = 15, List = 20 };

/// The channels of a run, named by what they carry. A number serves one file
/// at a time; the same number is used again once its file is closed.
inline constexpr int kConfigChannel = 1;           // dirweave.cfg, phase 10
inline constexpr int kListChannel = 1;             // the all-files list, phase 20
inline constexpr int kPageChannel = 2;             // the page being written
inline constexpr int kCaptureChannel = 3;          // the block's listing capture
inline constexpr int kLogChannel = 4;              // the mismatch log while lines are added
inline constexpr int kRegisterChannel = 5;         // the register while a name is added
inline constexpr int kClosingPageChannel = 1;      // each page in the closing pass
inline constexpr int kClosingRegisterChannel = 2;  // the register in the closing pass
inline constexpr int kReportLogChannel = 2;        // the log while the report copies it

/// The services a run takes from its host, made from a Host: the DOS file
/// system over the disk, the console, the channels, the clock and the rest.
struct Services {
  explicit Services(const Host& host);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  DosFs fs;
  Console console;
  Channels channels;
  Clock clock;
  std::vector<std::string> environment;
  std::function<void(int)> sleep;
  std::function<void()> settle;
  std::function<void(bool)> hold_termination;
  int pid = 0;
};

/// The run-wide record: the services, and the run's data in the open.
struct RunState : Services {
  explicit RunState(const Host& host) : Services(host) {}
  /// The run lock goes with the run.
  ~RunState();

  // Settings and derived names.
  SiteSettings SiteConfig;
  Colours PageColours;
  Text YappName, HtmlSub, PageTitle;

  // Paths.
  Text FbbDir, PathSep, LogPath, RegisterPath, MailInPath, ListDirBase, PagePath, CapturePath;

  // The current block.
  Text CurrentLine, CurrentDir;

  // Error state.
  int ErrorNumber = 0;
  /// The full DOS name of the file the failed operation worked on, or empty.
  std::string ErrorFile;
  RunPhase Phase = RunPhase::Startup;
  /// The operation the run driver called last, named in a fatal error's line.
  std::string Operation;

  // Flags of the scan.
  bool RootStarted = false, RootRegistered = false;
  bool MismatchSeen = false;
  /// A block of the YAPP area was met in this run.
  bool YappBlockSeen = false;

  // The mail report: whether the import file's lock is ours, and where it
  // lies on the host.
  bool MailLockHeld = false;
  std::string MailLockHostPath;
  /// The open lock, whose flock tells other writers that its owner is alive.
  int MailLockFd = -1;

  // The run lock: the open DIRWEAVE.LCK whose flock this run holds, or -1.
  int RunLockFd = -1;
};

}  // namespace dirweave
