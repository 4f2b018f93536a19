// dirweave: publishes an FBB BBS's YAPP file area as HTML pages, logs every
// listed file that is missing on disk and reports to the sysop in MAIL.IN.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_config.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/signals.h"
#include "report/mail_lock.h"
#include "run/check.h"
#include "run/make_list.h"
#include "run/run_driver.h"
#include "run/setup.h"

namespace {

constexpr const char* kUsage =
    "Usage: dirweave [--env FILE] [--check | --make-list | --setup [FBB_CONF] | --help | --version]\n"
    "\n"
    "Without arguments, does one unattended run: reads $FBB/dirweave.cfg and the\n"
    "BBS's all-files list, writes one HTML page per YAPP directory, logs every\n"
    "listed file that is missing on disk (DIRWEAVE.QTC) and leaves a status\n"
    "message for the sysop in $FBB/MAIL.IN. The exit status of a run is 0; its\n"
    "outcome is told by the console and by the message. It is 1 when not even\n"
    "the error message could be written, so that nobody else was told.\n"
    "\n"
    "--check looks at everything a run would use and says what is wrong, in\n"
    "English, without writing anything; exit status 1 when it found an error.\n"
    "--make-list writes the all-files list from the disk and FBB's labels\n"
    "(LABELS_FILE in dirweave.cfg); exit status 1 when it wrote none. With\n"
    "MAKE_LIST Y in dirweave.cfg a run makes the list itself first.\n"
    "--setup reads LinFBB's fbb.conf (the one named, else $FBBCONF, else\n"
    "/etc/ax25/fbb/fbb.conf, else /usr/local/etc/ax25/fbb/fbb.conf) and writes\n"
    "dirweave.cfg and dirweave.env in DIRWEAVE's directory beside LinFBB's data,\n"
    "never over existing ones, then checks them and prints the cron line and the\n"
    "systemd commands.\n"
    "--env FILE sets the variables of FILE (NAME='value' lines, as --setup\n"
    "writes them) before anything else, over those of the environment.\n"
    "\n"
    "Environment:\n"
    "  FBB              the FBB directory, as a DOS name (e.g. C:\\FBB)\n"
    "  DIRWEAVE_DRIVES  drive map LETTER=HOSTDIR;... (default C=/)\n"
    "  DIRWEAVE_IMPORT  FBB's import file as a host path, exactly as fbb.conf's\n"
    "                   import names it (default: MAIL.IN in the FBB directory)\n"
    "\n"
    "Files (in the FBB directory): dirweave.cfg, MAIL.IN and its lock MAIL.lck,\n"
    "DIRWEAVE.LCK (one run at a time), DIRWEAVE.DIR (register), DIRWEAVE.QTC\n"
    "(mismatch log), DIRWEAVE.QTO (with MAKE_LIST: the mismatch log last\n"
    "reported, not mailed again), *.DWH (listings).\n"
    "See dirweave(1).\n";

enum class Mode { Run, Check, MakeList, Setup, Help, Version };

// Refuses the command line: one line on standard error, nothing run.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "dirweave: %s; nothing was run\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::Run;
  bool mode_given = false;
  std::string fbb_conf;
  std::vector<std::string> env_files;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--env") {
      if (k + 1 >= argc) return Refuse("--env wants the environment file after it");
      env_files.push_back(argv[++k]);
      continue;
    }
    Mode m;
    if (arg == "--check") m = Mode::Check;
    else if (arg == "--make-list") m = Mode::MakeList;
    else if (arg == "--setup") m = Mode::Setup;
    else if (arg == "--help") m = Mode::Help;
    else if (arg == "--version") m = Mode::Version;
    else return Refuse("unknown argument '" + arg + "' (try --help)");
    if (mode_given) return Refuse("one of --check, --make-list, --setup, --help, --version at a time");
    mode = m;
    mode_given = true;
    if (m == Mode::Setup && k + 1 < argc && std::string(argv[k + 1]).rfind("--", 0) != 0) fbb_conf = argv[++k];
  }
  if (mode == Mode::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == Mode::Version) {
    std::printf("dirweave %s\n", dirweave::kVersion);
    return 0;
  }
  // The environment files' variables, set before anything else is read.
  for (const std::string& file : env_files) {
    dirweave::PosixDisk disk;
    std::string text;
    std::vector<dirweave::EnvSetting> settings;
    long bad_line = 0;
    if (int read = dirweave::ReadSmallFile(disk, file, &text); read < 0)
      return Refuse("--env " + file + " cannot be read (" + dirweave::SmallFileProblem(disk, file, read) + ")");
    if (!dirweave::ParseEnvFile(text, &settings, &bad_line))
      return Refuse("--env " + file + ": line " + std::to_string(bad_line) + " is no NAME=value line");
    for (const dirweave::EnvSetting& e : settings) ::setenv(e.name.c_str(), e.value.c_str(), 1);
  }

  char cwd_buf[PATH_MAX];
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) ? cwd_buf : "/";
  std::vector<std::string> environment = dirweave::ProcessEnvironment();
  // With neither, the FBB directory would be the host's root directory: a
  // run typed by hand would leave MAIL.IN and DIRWEAVE.LCK in /.
  if (mode != Mode::Setup && dirweave::EnvValue(environment, "FBB").empty() &&
      dirweave::EnvValue(environment, "DIRWEAVE_DRIVES").empty())
    return Refuse("neither FBB nor DIRWEAVE_DRIVES is set: give the settings with --env FILE (dirweave --setup "
                  "writes one from LinFBB's fbb.conf), or set them in the environment");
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
  // The C library reads a time zone file with a plain open: one that is a
  // FIFO or device (TZ, or a name below TZDIR) would hold every mode, and
  // its run lock, for good. Only a plain file is a time zone; anything else
  // gives UTC, said once by the mode.
  {
    const char* tz = std::getenv("TZ");
    std::string file = dirweave::TimeZoneFile(tz ? tz : "", tz != nullptr, dirweave::EnvValue(environment, "TZDIR"));
    struct stat st;
    if (!file.empty() && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      host.refused_time_zone = tz;
      ::setenv("TZ", "UTC0", 1);
      environment = dirweave::ProcessEnvironment();
    }
    ::tzset();
  }
  // A console that has gone away (cron's pipe closed, `| head`) must not end
  // the run: what cannot be written to it is dropped.
  ::signal(SIGPIPE, SIG_IGN);
  // A check leaves even the access times of what it reads as they were.
  dirweave::PosixDisk disk(/*keep_access_times=*/mode == Mode::Check);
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
  host.env_file_given = !env_files.empty();
  char self[PATH_MAX];
  ssize_t self_len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  host.program = self_len > 0 ? std::string(self, static_cast<std::size_t>(self_len)) : std::string(argv[0]);
  // LinFBB's own places for fbb.conf: a distribution package's, a build from
  // source with the default prefix.
  host.fbb_conf_places = {"/etc/ax25/fbb/fbb.conf", "/usr/local/etc/ax25/fbb/fbb.conf"};
  switch (mode) {
    case Mode::Check:
      return dirweave::RunCheck(host);
    case Mode::MakeList:
      host.terminal = false;  // its lines are English and plain
      return dirweave::RunMakeList(host);
    case Mode::Setup:
      return dirweave::RunSetup(host, fbb_conf);
    default:
      return dirweave::RunDirweave(host);
  }
}
