// Helpers shared by the tests: temporary host trees, an in-process host for
// the run, and a runner for the built binary.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace dirweave::testkit {

/// A temporary directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes a file below the directory (parents created), bytes exactly.
  void Write(const std::string& rel, const std::string& bytes) const;
  /// Creates a directory below it (parents created).
  void MakeDir(const std::string& rel) const;
  /// The bytes of a file below it; "<missing>" when there is none.
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;
  /// Sets a file's modification time (local time of the test, TZ=UTC).
  void Touch(const std::string& rel, int year, int month, int day, int hour, int minute) const;
  /// Every file below the directory, relative, sorted.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

/// The number of the RunError that f raises, 0 when it raises none.
int ErrorOf(const std::function<void()>& f);

/// Lines each ended with CR LF.
std::string Crlf(std::initializer_list<std::string> lines);

/// A host whose drive C: is a temporary directory (the working directory is
/// its root), whose console is captured and whose clock stands still.
struct TestHost {
  explicit TestHost(const std::string& drive_c, std::vector<std::string> env = {});
  /// A fresh run-wide record on this host.
  std::unique_ptr<RunState> NewRun();

  Disk* disk;
  PosixDisk posix;
  Host host;
  std::string console;
  ClockReading now;
  int slept = 0;
};

/// Forces local time to UTC for the whole test program, so that dates in DIR
/// listings do not depend on the machine.
void UseUtc();

/// What a run of the built binary printed and returned.
struct BinaryRun {
  int status = -1;
  std::string out, err;
};

/// Runs the dirweave binary with exactly this environment and these
/// arguments, in the given working directory, with no standard input.
BinaryRun RunBinary(const std::string& cwd, const std::vector<std::string>& env,
                    const std::vector<std::string>& args = {});

}  // namespace dirweave::testkit
