// What the fuzz targets share: a scratch directory that lives for the whole
// fuzzing process, and a host whose drive C: is that directory.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "state/services.h"

namespace dirweave::fuzz {

/// A scratch directory made once per process (removed at exit).
inline const std::string& Scratch() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dirweave-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::string made = std::filesystem::canonical(tmpl).string();
    static std::string to_remove = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return made;
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// A host on the scratch directory, with a console that goes nowhere and a
/// clock that stands still.
struct FuzzHost {
  PosixDisk disk;
  Host host;
  explicit FuzzHost(std::vector<std::string> env) {
    host.disk = &disk;
    host.drives = {Drive{'C', Scratch()}};
    host.cwd = Scratch();
    host.console_sink = [](std::string_view) {};
    host.clock = [] { return ClockReading{}; };
    host.environment = std::move(env);
    host.sleep = [](int) {};
    host.pid = static_cast<int>(::getpid());
  }
};

}  // namespace dirweave::fuzz
