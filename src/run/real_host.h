// The machine the program runs on, as main meets it: its services (the
// disk, standard output and error as the console, the system clock, sleep,
// the hold on termination) and its facts (the working directory, the
// environment, the time zone, a terminal, systemd, the program's own path).
// Every host fact a mode uses is taken here, once, into a Host; the tests
// give their modes a Host of their own instead.
#pragma once

#include <string>
#include <vector>

#include "platform/disk.h"
#include "state/services.h"

namespace dirweave {

/// The working directory, canonical; "/" when it cannot be had.
std::string WorkingDirectory();

/// Settles the time zone before anything reads the clock. The C library
/// opens a time zone file with a plain open: one that is a FIFO or device
/// (TZ, or a name below TZDIR) would hold every mode, and its run lock, for
/// good. Only a plain file is a time zone: for anything else TZ becomes UTC,
/// the name given is kept in *refused for the mode to say once, and
/// *environment is read again.
void SettleTimeZone(Disk& disk, std::vector<std::string>* environment, std::string* refused);

/// What a mode is given beside the host's own facts.
struct HostChoices {
  bool env_file_given = false;  // --env: the variables came from a file
  bool listing_thread = false;  // the mode may list ahead on a second thread
};

/// Fills *host for a mode with the real host's services and facts: disk for
/// its disk, the environment as it stands after --env and the time zone,
/// argv0 for the program's path where /proc cannot tell it. drives and
/// refused_time_zone are left as they are.
void FillRealHost(Host* host, Disk* disk, const std::string& cwd, std::vector<std::string> environment,
                  const HostChoices& choices, const char* argv0);

}  // namespace dirweave
