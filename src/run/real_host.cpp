#include "run/real_host.h"

#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/signals.h"

namespace dirweave {

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : "/";
}

void SettleTimeZone(Disk& disk, std::vector<std::string>* environment, std::string* refused) {
  const char* tz = std::getenv("TZ");
  std::string file = TimeZoneFile(tz ? tz : "", tz != nullptr, EnvValue(*environment, "TZDIR"));
  HostStat st;
  if (!file.empty() && disk.Stat(file, &st) == 0 && !st.is_regular) {
    *refused = tz;
    ::setenv("TZ", "UTC0", 1);
    *environment = ProcessEnvironment();
  }
  ::tzset();
}

void FillRealHost(Host* host, Disk* disk, const std::string& cwd, std::vector<std::string> environment,
                  const HostChoices& choices, const char* argv0) {
  host->disk = disk;
  host->cwd = cwd;
  host->console_sink = FdSink(STDOUT_FILENO);
  host->error_sink = FdSink(STDERR_FILENO);
  host->terminal = ::isatty(STDOUT_FILENO) == 1;
  host->clock = SystemClock;
  host->environment = std::move(environment);
  host->sleep = [](int seconds) { ::sleep(static_cast<unsigned>(seconds)); };
  host->settle = [] {
    struct timespec pause = {0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  };
  host->hold_termination = HoldTermination;
  host->pid = static_cast<int>(::getpid());
  host->env_file_given = choices.env_file_given;
  char self[PATH_MAX];
  ssize_t self_len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  host->program = self_len > 0 ? std::string(self, static_cast<std::size_t>(self_len)) : std::string(argv0);
  // LinFBB's own places for fbb.conf: a distribution package's, a build from
  // source with the default prefix.
  host->fbb_conf_places = {"/etc/ax25/fbb/fbb.conf", "/usr/local/etc/ax25/fbb/fbb.conf"};
  HostStat st;
  host->systemd_running = disk->Stat("/run/systemd/system", &st) == 0 && st.is_dir;
  // The directories of the next blocks are listed on a thread of its own,
  // on a disk like the mode's (--check's run puts its overlay over it).
  if (choices.listing_thread) host->listing_disk = [] { return std::make_unique<PosixDisk>(); };
}

}  // namespace dirweave
