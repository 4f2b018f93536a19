// Run-time errors: the numbered failures that unwind to the run driver.
#pragma once

#include <stdexcept>
#include <string>

namespace dirweave {

/// Error numbers the sysop sees on the console and in the mail report.
enum ErrorNo : int {
  kIllegalArgument = 5,
  kOutOfMemory = 7,
  kTextSpace = 14,
  kBadChannel = 52,
  kFileNotFound = 53,
  kBadMode = 54,
  kAlreadyOpen = 55,
  kDiskFull = 61,
  kEndOfFile = 62,
  kBadName = 64,
  kTooManyFiles = 67,
  kPermission = 70,
  kAccess = 75,
  kPathNotFound = 76,
  kDeviceIo = 57,
  kDeviceUnavailable = 68,
};

/// The one failure of the program: carries the run-time error number and,
/// when the failing operation worked on a file or directory (an open, read,
/// write, close, delete or lock), its full DOS name. Raised anywhere and
/// reported by the run driver (RunProgram, HandleRunError). Below it, it is
/// caught only to add the file it was about (RaiseAbout), or where a failure
/// is silent by design: inside the built-in DIR and DEL, the locks, and the
/// read-only look of --check.
class RunError : public std::runtime_error {
 public:
  explicit RunError(int number, std::string file = {});
  int number() const { return number_; }
  const std::string& file() const { return file_; }

 private:
  int number_;
  std::string file_;
};

/// Raises RunError(number, file).
[[noreturn]] void Raise(int number, const std::string& file = {});

/// Raises e again naming file, unless it already names one.
[[noreturn]] void RaiseAbout(const RunError& e, const std::string& file);

/// The CP437 message that stands for an error number when the error is not
/// trapped; "Errore non visualizzabile" for a number without one.
std::string ErrorMessage(int number);

}  // namespace dirweave
