// dirweave: publishes an FBB BBS's YAPP file area as HTML pages, logs every
// listed file that is missing on disk and reports to the sysop in MAIL.IN.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "build_config.h"
#include "platform/environment.h"
#include "platform/signals.h"
#include "report/mail_lock.h"
#include "run/check.h"
#include "run/make_list.h"
#include "run/run_driver.h"

namespace {

constexpr const char* kUsage =
    "Usage: dirweave [--check | --make-list | --help | --version]\n"
    "\n"
    "Without arguments, does one unattended run: reads $FBB/dirweave.cfg and the\n"
    "BBS's all-files list, writes one HTML page per YAPP directory, logs every\n"
    "listed file that is missing on disk (DIRWEAVE.QTC) and leaves a status\n"
    "message for the sysop in $FBB/MAIL.IN. The exit status of a run is 0; its\n"
    "outcome is told by the console and by the message.\n"
    "\n"
    "--check looks at everything a run would use and says what is wrong, in\n"
    "English, without writing anything; exit status 1 when it found an error.\n"
    "--make-list writes the all-files list from the disk and FBB's labels\n"
    "(LABELS_FILE in dirweave.cfg); exit status 1 when it wrote none. With\n"
    "MAKE_LIST Y in dirweave.cfg a run makes the list itself first.\n"
    "\n"
    "Environment:\n"
    "  FBB              the FBB directory, as a DOS name (e.g. C:\\FBB)\n"
    "  DIRWEAVE_DRIVES  drive map LETTER=HOSTDIR;... (default C=/)\n"
    "  DIRWEAVE_IMPORT  FBB's import file as a host path, exactly as fbb.conf's\n"
    "                   import names it (default: MAIL.IN in the FBB directory)\n"
    "\n"
    "Files (in the FBB directory): dirweave.cfg, MAIL.IN and its lock MAIL.lck,\n"
    "DIRWEAVE.LCK (one run at a time), DIRWEAVE.DIR (register), DIRWEAVE.QTC\n"
    "(mismatch log), *.DWH (listings).\n"
    "See dirweave(1).\n";

}  // namespace

int main(int argc, char** argv) {
  bool check = false, make_list = false;
  if (argc > 1) {
    std::string arg = argv[1];
    if (argc == 2 && arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::printf("dirweave %s\n", dirweave::kVersion);
      return 0;
    }
    check = argc == 2 && arg == "--check";
    make_list = argc == 2 && arg == "--make-list";
    if (!check && !make_list) {
      std::fprintf(stderr, "dirweave: unknown argument '%s' (try --help); nothing was run\n",
                   arg.c_str());
      return 2;
    }
  }

  char cwd_buf[PATH_MAX];
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "/";
  std::vector<std::string> environment = dirweave::ProcessEnvironment();
  dirweave::Host host;
  std::string bad;
  if (!dirweave::ParseDriveMap(dirweave::EnvValue(environment, "DIRWEAVE_DRIVES"), cwd, &host.drives, &bad)) {
    std::fprintf(stderr, "dirweave: bad entry '%s' in DIRWEAVE_DRIVES (want LETTER=HOSTDIR); nothing was run\n",
                 bad.c_str());
    return 2;
  }
  // The locks must stay apart from the import file: a name that defeats
  // them is refused before anything runs.
  {
    dirweave::PosixDisk look;
    dirweave::DosFs fs(look, host.drives, cwd);
    std::string why = dirweave::RefusedImport(fs, environment);
    if (!why.empty()) {
      std::fprintf(stderr, "dirweave: DIRWEAVE_IMPORT '%s' %s; nothing was run\n",
                   dirweave::EnvValue(environment, "DIRWEAVE_IMPORT").c_str(), why.c_str());
      return 2;
    }
  }
  // A console that has gone away (cron's pipe closed, `| head`) must not end
  // the run: what cannot be written to it is dropped.
  ::signal(SIGPIPE, SIG_IGN);
  // A check leaves even the access times of what it reads as they were.
  dirweave::PosixDisk disk(/*keep_access_times=*/check);
  host.disk = &disk;
  host.cwd = cwd;
  host.console_sink = dirweave::FdSink(STDOUT_FILENO);
  host.error_sink = dirweave::FdSink(STDERR_FILENO);
  host.terminal = ::isatty(STDOUT_FILENO) == 1;
  host.clock = dirweave::SystemClock;
  host.environment = std::move(environment);
  host.sleep = [](int seconds) { ::sleep(static_cast<unsigned>(seconds)); };
  host.settle = [] {
    struct timespec pause = {0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  };
  host.hold_termination = dirweave::HoldTermination;
  host.pid = static_cast<int>(::getpid());
  if (check) return dirweave::RunCheck(host);
  if (make_list) {
    host.terminal = false;  // its lines are English and plain
    return dirweave::RunMakeList(host);
  }
  return dirweave::RunDirweave(host);
}
