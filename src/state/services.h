// The services a run takes from its host (the DOS file system over the disk,
// the console, the channels, the clock), and the host they are made from.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/channels.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "platform/disk.h"
#include "platform/dosfs.h"
#include "state/observer.h"

namespace dirweave {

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
  /// How a time on the disk reads in local time (DIR's dates, the list's).
  LocalTime local_time = LocalCalendar;
  std::vector<std::string> environment;
  /// Waits the given number of seconds (the mail lock's retry).
  std::function<void(int seconds)> sleep;
  /// A short pause after the mail lock is taken, while the import file is
  /// there (see the mail report).
  std::function<void()> settle;
  /// Holds SIGTERM, SIGHUP and SIGINT back (true) while the mail lock is
  /// held, or lets them through again (false): a signal held back meanwhile
  /// then ends the process as it would have. Empty: signals are left alone.
  std::function<void(bool hold)> hold_termination;
  /// The process id written into the mail lock.
  int pid = 0;
  /// The running program's own path, for the command lines --setup prints.
  std::string program;
  /// The settings came from an environment file (--env), as the timer gives
  /// them.
  bool env_file_given = false;
  /// TZ as given, when it named no plain file (a FIFO, a device): the C
  /// library would have waited there for good, so local time is UTC and each
  /// mode says so once. Empty when TZ is fine.
  std::string refused_time_zone;
  /// Where --setup looks for fbb.conf when neither its argument nor FBBCONF
  /// names one (main: LinFBB's two usual places), in that order.
  std::vector<std::string> fbb_conf_places;
  /// systemd runs the host (main: /run/systemd/system exists): --setup
  /// prints the timer's commands, otherwise the cron line.
  bool systemd_running = false;
  /// A thread may list the directories of the next blocks ahead of the scan
  /// and of the list maker (main, on the real disk, for a run and
  /// --make-list; DIRWEAVE_LISTING_THREAD=0 turns it off), on a disk of its
  /// own from this function.
  std::function<std::unique_ptr<Disk>()> listing_disk;
  /// How that thread is started: where it cannot be, the work is done on
  /// the run's own thread.
  ThreadStarter start_thread = StartThread;
};

/// The channels of a run, named by what they carry. A number serves one file
/// at a time; the same number is used again once its file is closed.
inline constexpr int kConfigChannel = 1;           // dirweave.cfg, phase 10
inline constexpr int kListChannel = 1;             // the all-files list, phase 20
inline constexpr int kPageChannel = 2;             // the page being written
inline constexpr int kLogChannel = 4;              // the mismatch log while lines are added
inline constexpr int kRegisterChannel = 5;         // the register while a name is added
inline constexpr int kClosingPageChannel = 1;      // each page in the closing pass
inline constexpr int kClosingRegisterChannel = 2;  // the register in the closing pass
inline constexpr int kReportLogChannel = 2;        // the log while the report copies it

/// The services of a run, made from a Host.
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
  /// The disk of a thread listing ahead of the scan (none without it), and
  /// how it is started.
  std::function<std::unique_ptr<Disk>()> listing_disk;
  ThreadStarter start_thread;
  std::string refused_time_zone;
  /// Who watches the run (--check), or none.
  RunObserver* observer = nullptr;
};

}  // namespace dirweave
