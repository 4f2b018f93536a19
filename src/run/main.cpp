// dirweave: publishes an FBB BBS's YAPP file area as HTML pages, logs every
// listed file that is missing on disk and reports to the sysop in MAIL.IN.
#include <getopt.h>
#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "report/mail_lock.h"
#include "run/check.h"
#include "run/make_list.h"
#include "run/real_host.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "run/setup.h"
#include "text/errors.h"

namespace {

constexpr const char* kUsage =
    "Usage: dirweave [--env=FILE]... [--check | --make-list]\n"
    "  or:  dirweave [--env=FILE]... --setup [FBB_CONF]\n"
    "Publishes an FBB BBS's YAPP file area as HTML pages, checks the BBS's\n"
    "all-files list against the disk and leaves a status message for the sysop\n"
    "in FBB's mail import file.\n"
    "\n"
    "Without an option, does one unattended run: reads $FBB/dirweave.cfg and the\n"
    "all-files list, writes one HTML page per YAPP directory, logs every listed\n"
    "file that is missing on disk (DIRWEAVE.QTC) and leaves the message in\n"
    "$FBB/MAIL.IN. Its outcome is told by the console and by the message.\n"
    "\n"
    "      --check        look at everything a run would use, run the run on a\n"
    "                     copy in memory of what it changes, and say in English\n"
    "                     what it meets; nothing on the disk changes\n"
    "      --make-list    write the all-files list from the disk and FBB's labels\n"
    "                     (LABELS_FILE in dirweave.cfg; with MAKE_LIST Y a run\n"
    "                     makes the list itself first)\n"
    "      --setup[=FBB_CONF]  read LinFBB's fbb.conf (FBB_CONF, else $FBBCONF,\n"
    "                     else /etc/ax25/fbb/fbb.conf, else\n"
    "                     /usr/local/etc/ax25/fbb/fbb.conf) and write dirweave.cfg\n"
    "                     and dirweave.env beside LinFBB's data, never over\n"
    "                     existing ones, then check them\n"
    "      --env=FILE     set the variables of FILE (NAME='value' lines, as\n"
    "                     --setup writes them) before anything else, over those\n"
    "                     of the environment; may be given more than once\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "Environment:\n"
    "  FBB              the FBB directory, as a DOS name (e.g. C:\\FBB)\n"
    "  DIRWEAVE_DRIVES  drive map LETTER=HOSTDIR;... (default C=/)\n"
    "  DIRWEAVE_IMPORT  FBB's import file as a host path, exactly as fbb.conf's\n"
    "                   import names it (default: MAIL.IN in the FBB directory)\n"
    "  DIRWEAVE_LISTING_THREAD  0: a run lists every directory itself, on one\n"
    "                   thread (otherwise a second thread lists ahead of the scan)\n"
    "\n"
    "Files (in the FBB directory): dirweave.cfg, MAIL.IN and its lock MAIL.lck,\n"
    "DIRWEAVE.LCK (one run at a time), DIRWEAVE.DIR (register), DIRWEAVE.QTC\n"
    "(mismatch log), DIRWEAVE.QTO (with MAKE_LIST: the mismatch log last\n"
    "reported, not mailed again); *.DWH (older versions' listings) are deleted.\n"
    "\n"
    "Exit status: 0 after a run (1 when not even its error message could be\n"
    "written, or its clean-up failed), 1 when --check found an error or\n"
    "--make-list wrote no list, 2 when the command line or the settings\n"
    "refuse to start.\n"
    "\n"
    "Full documentation: man dirweave\n";

constexpr const char* kVersionText =
    "Copyright (C) 2026 the DIRWEAVE authors.\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Mode { Run, Check, MakeList, Setup, Help, Version };

// Refuses the command line: one line on standard error, nothing run.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "dirweave: %s; nothing was run\n", why.c_str());
  return 2;
}

// A command line getopt refused (it has said why, in its own words).
int Usage(const std::string& why = {}) {
  if (!why.empty()) std::fprintf(stderr, "dirweave: %s\n", why.c_str());
  std::fputs("Try 'dirweave --help' for more information.\n", stderr);
  return 2;
}

// Writes --help or --version; a write that fails (a full disk, a closed
// pipe) is exit status 1.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "dirweave: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// What the command line asks for.
struct CommandLine {
  Mode mode = Mode::Run;
  std::string fbb_conf;
  std::vector<std::string> env_files;
};

// Reads the command line by getopt_long: -1 to go on, else the exit status
// (getopt or Usage has said why).
int ParseCommandLine(int argc, char** argv, CommandLine* cl) {
  static const struct option kOptions[] = {
      {"check", no_argument, nullptr, 'c'},   {"make-list", no_argument, nullptr, 'm'},
      {"setup", optional_argument, nullptr, 's'}, {"env", required_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'h'},    {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  static char kName[] = "dirweave";
  if (argc > 0) argv[0] = kName;
  // --help and --version win over every other option and operand, as GNU's
  // standards ask: a first, silent pass looks for the first of them.
  bool told = false;
  opterr = 0;
  for (int c; !told && (c = ::getopt_long(argc, argv, "hV", kOptions, nullptr)) != -1;) {
    if (c == 'h' || c == 'V') {
      cl->mode = c == 'h' ? Mode::Help : Mode::Version;
      told = true;
    }
  }
  if (told) return -1;
  optind = 0;  // getopt starts again from the first argument
  opterr = 1;  // getopt says what is wrong, in its own words, under the program's name
  bool mode_given = false;
  for (int c; (c = ::getopt_long(argc, argv, "hV", kOptions, nullptr)) != -1;) {
    Mode m;
    switch (c) {
      case 'e':
        cl->env_files.push_back(optarg);
        continue;
      case 'c':
        m = Mode::Check;
        break;
      case 'm':
        m = Mode::MakeList;
        break;
      case 's':
        m = Mode::Setup;
        // --setup=FILE as --setup FILE
        if (optarg) {
          if (!cl->fbb_conf.empty()) return Usage(std::string("extra operand '") + optarg + "'");
          cl->fbb_conf = optarg;
        }
        break;
      default:  // --help and --version were taken by the first pass
        return Usage();
    }
    if (mode_given && m != cl->mode) return Usage("one of --check, --make-list, --setup, --help, --version at a time");
    cl->mode = m;
    mode_given = true;
  }
  // Operands: FBB_CONF after --setup, nothing else.
  if (optind < argc) {
    if (cl->mode != Mode::Setup || !cl->fbb_conf.empty())
      return Usage(std::string("extra operand '") + argv[optind] + "'");
    cl->fbb_conf = argv[optind++];
    if (optind < argc) return Usage(std::string("extra operand '") + argv[optind] + "'");
  }
  return -1;
}

// The environment files' variables, set before anything else is read: -1
// to go on, else the exit status.
int SetEnvFiles(const std::vector<std::string>& env_files) {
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
  return -1;
}

// What refuses to start a mode: neither FBB nor a drive map, a drive map
// that cannot be read (into host->drives), an import file the locks cannot
// stay apart from. -1 to go on, else the exit status.
int RefusedStart(Mode mode, const std::vector<std::string>& environment, const std::string& cwd,
                 dirweave::Host* host) {
  // The FBB paths as the settings take them (FBB, DIRWEAVE_IMPORT).
  dirweave::Settings paths;
  try {
    dirweave::SetFbbPaths(paths, environment);
  } catch (const dirweave::RunError&) {
    // An FBB directory too long for its files' names: the mode says so.
  }
  const std::string drive_map = dirweave::EnvValue(environment, "DIRWEAVE_DRIVES");
  // With neither, the FBB directory would be the host's root directory: a
  // run typed by hand would leave MAIL.IN and DIRWEAVE.LCK in /.
  if (mode != Mode::Setup && paths.FbbDir.empty() && drive_map.empty())
    return Refuse("neither FBB nor DIRWEAVE_DRIVES is set: give the settings with --env FILE (dirweave --setup "
                  "writes one from LinFBB's fbb.conf), or set them in the environment");
  std::string bad;
  if (!dirweave::ParseDriveMap(drive_map, cwd, &host->drives, &bad)) {
    std::fprintf(stderr, "dirweave: bad entry '%s' in DIRWEAVE_DRIVES (want LETTER=HOSTDIR); nothing was run\n",
                 bad.c_str());
    return 2;
  }
  // The locks must stay apart from the import file: a name that defeats
  // them is refused before anything runs.
  dirweave::PosixDisk look;
  dirweave::DosFs fs(look, host->drives, cwd);
  const std::string why = dirweave::RefusedImport(fs, paths);
  if (!why.empty()) {
    std::fprintf(stderr, "dirweave: DIRWEAVE_IMPORT '%s' %s; nothing was run\n", paths.ImportPath.c_str(),
                 why.c_str());
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A listing of 100,000 entries is a few megabytes held for a moment: such
  // blocks come from mmap and go back to the system when freed, rather than
  // staying in the heap because one was freed before (glibc's sliding
  // threshold), so that the peak is what the run holds at once.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  CommandLine cl;
  if (int status = ParseCommandLine(argc, argv, &cl); status >= 0) return status;
  // A console that has gone away (cron's pipe closed, `| head`) must not end
  // the run, nor --help: what cannot be written is an error to report.
  ::signal(SIGPIPE, SIG_IGN);
  if (cl.mode == Mode::Help) return Print(kUsage + std::string("\nReport bugs to: ") + dirweave::kMaintainerAddress + "\n");
  if (cl.mode == Mode::Version) return Print(std::string("dirweave ") + dirweave::kVersion + "\n" + kVersionText);
  if (int status = SetEnvFiles(cl.env_files); status >= 0) return status;
  const std::string cwd = dirweave::WorkingDirectory();
  std::vector<std::string> environment = dirweave::ProcessEnvironment();
  dirweave::Host host;
  if (int status = RefusedStart(cl.mode, environment, cwd, &host); status >= 0) return status;
  // A check leaves even the access times of what it reads as they were.
  dirweave::PosixDisk disk(/*keep_access_times=*/cl.mode == Mode::Check);
  dirweave::SettleTimeZone(disk, &environment, &host.refused_time_zone);
  // A run, the list maker and --check's run list the directories of the
  // next blocks on a second thread; DIRWEAVE_LISTING_THREAD=0 keeps them to
  // one.
  dirweave::HostChoices choices;
  choices.env_file_given = !cl.env_files.empty();
  choices.listing_thread = (cl.mode == Mode::Run || cl.mode == Mode::MakeList || cl.mode == Mode::Check) &&
                           dirweave::EnvValue(environment, "DIRWEAVE_LISTING_THREAD") != "0";
  dirweave::FillRealHost(&host, &disk, cwd, std::move(environment), choices, argv[0]);
  switch (cl.mode) {
    case Mode::Check:
      return dirweave::RunCheck(host);
    case Mode::MakeList:
      host.terminal = false;  // its lines are English and plain
      return dirweave::RunMakeList(host);
    case Mode::Setup:
      return dirweave::RunSetup(host, cl.fbb_conf);
    default:
      return dirweave::RunDirweave(host);
  }
}
