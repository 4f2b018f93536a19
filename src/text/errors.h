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
  kDiskNotReady = 71,
  kMediaError = 72,
};

/// The one failure of the program: carries the run-time error number. Raised
/// anywhere, caught only by the run driver.
class RunError : public std::runtime_error {
 public:
  explicit RunError(int number);
  int number() const { return number_; }

 private:
  int number_;
};

/// Raises RunError(number).
[[noreturn]] void Raise(int number);

/// The CP437 message that stands for an error number when the error is not
/// trapped; "Errore non visualizzabile" for a number without one.
std::string ErrorMessage(int number);

}  // namespace dirweave
