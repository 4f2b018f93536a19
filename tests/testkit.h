// Helpers shared by the tests: temporary host trees and a host for the run.
#pragma once

#include <string>

namespace dirweave::testing {

/// A temporary directory, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  /// Writes a file below the directory (parents created), bytes exactly.
  void Write(const std::string& rel, const std::string& bytes) const;
  /// Creates a directory below it (parents created).
  void MakeDir(const std::string& rel) const;
  /// The bytes of a file below it; "<missing>" when there is none.
  std::string Read(const std::string& rel) const;
  bool Exists(const std::string& rel) const;

 private:
  std::string path_;
};

/// Lines joined with CR LF after each.
std::string Crlf(std::initializer_list<std::string> lines);

}  // namespace dirweave::testing
